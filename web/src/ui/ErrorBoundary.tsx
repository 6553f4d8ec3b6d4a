import { Component, Fragment, type ReactNode } from "react";
import { Button } from "./Button";

export const FAULT_TEXT = "Не удалось показать этот раздел.";
export const BACK_TO_CHATS = "Вернуться к чатам";

export interface ErrorBoundaryProps {
  children: ReactNode;
  /** Called by "Вернуться к чатам" before the children are drawn afresh. */
  onBack?: () => void;
}

interface State {
  failed: boolean;
  generation: number;
}

/**
 * A fault while drawing the children shows a short message with a way back to the chats in
 * their place, never an empty window. Going back draws the children anew.
 */
export class ErrorBoundary extends Component<ErrorBoundaryProps, State> {
  state: State = { failed: false, generation: 0 };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  private back = () => {
    this.props.onBack?.();
    this.setState((s) => ({ failed: false, generation: s.generation + 1 }));
  };

  render() {
    if (!this.state.failed) {
      return <Fragment key={this.state.generation}>{this.props.children}</Fragment>;
    }
    return (
      <div
        role="alert"
        className="flex h-full min-w-0 flex-1 flex-col items-center justify-center gap-3 bg-bg-chat p-6 text-center text-sm text-text-secondary"
      >
        <p>{FAULT_TEXT}</p>
        <Button type="button" variant="primary" onClick={this.back}>
          {BACK_TO_CHATS}
        </Button>
      </div>
    );
  }
}
