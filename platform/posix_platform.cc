/*
 * Joins the platform's parts into one Platform, with the DOS object at the base of the rest.
 */
#include "platform/posix_platform.h"

#include <unistd.h>

#include <utility>

namespace torniq {

// Members are built in declaration order, so posix_dos_ exists before dos_ wraps it.
PosixPlatform::PosixPlatform(DosClock& clock, EndRequest& end, PosixDos::Options options,
                             std::string system_log_socket, int system_log_facility)
    : posix_dos_(std::move(options), clock),
      dos_(posix_dos_, end),
      bios_(clock, [this] { posix_dos_.FlushDriverLink(); }),
      console_(STDOUT_FILENO, ::isatty(STDOUT_FILENO) == 1),
      probes_(clock, [this] { posix_dos_.FlushDriverLink(); }),
      system_log_(std::move(system_log_socket), system_log_facility),
      platform_{dos_, bios_, console_, probes_, &system_log_} {}

}  // namespace torniq
