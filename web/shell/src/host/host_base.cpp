/*
 * Binds the origins, key, commands and callbacks held by the shared host to the free functions
 * that decide on windows, navigations, downloads and bridge calls. Platform hosts call these
 * wrappers from their own events and act on the result.
 */
#include "host/host_base.h"

#include "host/bridge_key.h"
#include "host/origins.h"

namespace kelva {

HostBase::HostBase(std::vector<std::string> app_origins)
    : app_origins_(std::move(app_origins)),
      bridge_origins_(kelva::bridge_origins(app_origins_.front(), kDevServerBuild)),
      app_base_(std::string(kDevServerBuild ? kDevServerOrigin : app_origins_.front()) + "/"),
      key_(random_bridge_key()) {}

std::optional<std::string> HostBase::create_window(const WindowSpec& spec) {
  // A refused label returns before the platform builds anything.
  if (auto taken = window_label_taken(spec, has_window(spec.label))) return taken;
  return create_window_impl(spec, WindowPlan{
                                      .address = window_address(spec, app_base_),
                                      .page_origins = window_page_origins(spec, bridge_origins_),
                                  });
}

bool HostBase::obey(NavigationRequest request, const std::string& address,
                    const std::vector<std::string>& page_origins) const {
  return obey_navigation(request, address, page_origins, open_in_browser_, log_);
}

bool HostBase::obey_download(const std::string& address, const std::string& page_address) const {
  return kelva::obey_download(address, page_address, bridge_origins_, log_);
}

bool HostBase::may_notify(std::string_view origin) const {
  return is_bridge_origin(origin, bridge_origins_);
}

BridgeAnswer HostBase::answer(const BridgeCall& call, std::string_view origin) const {
  return answer_bridge_call(call, origin, bridge_origins_, key_, commands_);
}

}  // namespace kelva
