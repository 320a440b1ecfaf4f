#pragma once
// The one reporter of failed system calls: an error line in the server log and
// a security event for the main window, for the call and again for its detail.
#include <functional>
#include <memory>
#include <string>

#include "resources/LogCodes.h"
#include "store/SecureEvents.h"

namespace bv {

// `code` is an errno value; 0 takes the calling thread's errno now, and when
// that is 0 too nothing is reported. Never fails and never blocks its caller.
void ReportOSCallError(int kind, int code, const std::string& detail);

// The line ReportOSCallError logs for a kind and code with the system's text
// ("" when it has none).
std::string OSCallErrorLine(int kind, int code, const std::string& systemText);

// Where the security events go: the main window sets this when it exists and
// clears it before it goes. Without it no event is posted.
using SecurityEventPoster = std::function<void(std::unique_ptr<CSecureEventNotify>)>;
void SetSecurityEventPoster(SecurityEventPoster poster);
// Posts one security event through the poster, or drops it when there is none.
void PostSecurityEvent(std::unique_ptr<CSecureEventNotify> notice);

} // namespace bv
