#pragma once
// The dev services for the account tests: the shared child process, with the mailed codes served to tests.

#include "tests/support/dev_services.h"

namespace vl::test {

inline const QString kDemoPassword = kDevDemoPassword;

class AccountDevServices : public DevServices {
public:
    bool start() { return DevServices::start({{"VL_DEV_EXPOSE_CODES", QStringLiteral("1")}}); }
};

} // namespace vl::test
