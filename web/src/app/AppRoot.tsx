// Placeholder until start-up and sign-in land.
export function AppRoot() {
  return <main data-testid="app-root">Kelva</main>;
}
