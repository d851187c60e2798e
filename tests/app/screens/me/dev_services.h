#pragma once
// The dev services for the account tests: the shared child process, with the mailed codes served to tests,
// and the account fixture signed in there instead of at the in-process fake.

#include "tests/app/screens/me/me_fixture.h"
#include "tests/support/dev_services.h"
#include "tests/support/dev_services_signin.h"

namespace vl::test {

inline const QString kDemoPassword = kDevDemoPassword;

class AccountDevServices : public DevServices {
public:
    bool start() { return DevServices::start({{"VL_DEV_EXPOSE_CODES", QStringLiteral("1")}}); }
};

class MeDevServicesTest : public MeTest {
protected:
    // Points every client at `services` (all at the API's origin) and signs `email` in there.
    ::testing::AssertionResult signInAt(const DevServices& services, const QString& email) {
        cookies = std::make_shared<MemoryCookieStorage>();
        connectToDevServices(services, urls, cookies, DevOrigins::AllAtApi);
        settle(); // no session cookie yet: signed out
        return signInToDevServices(*container, email);
    }
};

} // namespace vl::test
