// Opens addresses in the external browser, mail or phone application.
#ifndef VELMORA_SERVICES_URL_LAUNCHER_H_
#define VELMORA_SERVICES_URL_LAUNCHER_H_

#include <QUrl>

#include <qcoro/qcorotask.h>

namespace vl::services {

// Only http, https, mailto and tel leave the process; every other address is refused without opening.
class UrlLauncher {
public:
    static constexpr const char* kServiceName = "velmora.url_launcher";

    virtual ~UrlLauncher() = default;
    // Whether `launch` would hand the address to the system.
    virtual bool canLaunch(const QUrl& url) const = 0;
    // True when the system accepted the address; false when it was refused or the system failed.
    virtual QCoro::Task<bool> launch(QUrl url) = 0;
};

} // namespace vl::services

#endif // VELMORA_SERVICES_URL_LAUNCHER_H_
