// What every platform host shares: it keeps the registrations and runs the steps that must
// be the same on every platform (the label check and the origins of a new window, the
// navigation policy, the bridge's answer); a platform host supplies only its own part.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/bridge.h"
#include "host/downloads.h"
#include "host/host.h"
#include "host/navigation_policy.h"

namespace kelva {

class HostBase : public Host {
 public:
  void add_command(std::string name, CommandHandler handler) override {
    commands_[std::move(name)] = std::move(handler);
  }
  void on_setup(std::function<void()> hook) override { setup_ = std::move(hook); }
  void on_page_loaded(std::function<void(const std::string&)> listener) override {
    page_loaded_ = std::move(listener);
  }
  void on_close_requested(std::function<void(const std::string&)> listener) override {
    close_requested_ = std::move(listener);
  }
  void on_web_process_ended(
      std::function<void(const std::string&, WebProcessEnd)> listener) override {
    web_process_ended_ = std::move(listener);
  }
  void on_exit(std::function<void()> callback) override { exit_ = std::move(callback); }
  void on_log(std::function<void(const std::string&)> sink) override { log_ = std::move(sink); }
  void on_open_in_browser(std::function<void(const std::string&)> opener) override {
    open_in_browser_ = std::move(opener);
  }

  // Refuses a label in use, works out what the window loads and where its main frame may
  // go, then lets the platform build it.
  std::optional<std::string> create_window(const WindowSpec& spec) final;

  std::vector<std::string> app_origins() const final { return app_origins_; }

 protected:
  // `app_origins`: the app origin's forms, http form first.
  explicit HostBase(std::vector<std::string> app_origins);

  // What the shared steps worked out for a new window.
  struct WindowPlan {
    std::string address;                    // what the view loads
    std::vector<std::string> page_origins;  // where its main frame may go
  };

  // The platform's part of create_window.
  virtual bool has_window(const std::string& label) const = 0;
  virtual std::optional<std::string> create_window_impl(const WindowSpec& spec,
                                                        WindowPlan plan) = 0;

  // Carries out the navigation policy for an address a window's view is asked to go to;
  // true when the view may load it.
  bool obey(NavigationRequest request, const std::string& address,
            const std::vector<std::string>& page_origins) const;

  // Carries out the download decision for a file a window showing `page_address` hands over;
  // true when it may be saved (through the save dialog).
  bool obey_download(const std::string& address, const std::string& page_address) const;

  // Whether a document of `origin` may show system notifications: the app page alone (which
  // shows them only when the user has switched them on).
  bool may_notify(std::string_view origin) const;

  // The answer to a page's call from a document of `origin`.
  BridgeAnswer answer(const BridgeCall& call, std::string_view origin) const;

  // The origins whose pages get the bridge, and the key that app pages hold.
  const std::vector<std::string>& bridge_origins() const { return bridge_origins_; }
  const std::string& bridge_key() const { return key_; }

  std::map<std::string, CommandHandler> commands_;
  std::function<void()> setup_;
  std::function<void(const std::string&)> page_loaded_;
  std::function<void(const std::string&)> close_requested_;
  std::function<void(const std::string&, WebProcessEnd)> web_process_ended_;
  std::function<void()> exit_;
  std::function<void(const std::string&)> log_;
  std::function<void(const std::string&)> open_in_browser_;

 private:
  std::vector<std::string> app_origins_;
  std::vector<std::string> bridge_origins_;
  std::string app_base_;
  std::string key_;
};

}  // namespace kelva
