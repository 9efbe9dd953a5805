// The browser the desktop opens web pages with: the quoted program path at the start of
// the http handler's command line ("" when the command holds no quoted path).
#pragma once

#include <string>

#include "platform/registry.h"

namespace tovix::app {

std::string HttpHandlerBrowser(platform::Registry& registry);

}  // namespace tovix::app
