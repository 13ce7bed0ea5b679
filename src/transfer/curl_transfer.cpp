// One GET with libcurl: the platform's proxy query, then each way it names in turn.
#include "curl_transfer.h"

#include <string>
#include <vector>

#include "address_race.h"
#include "attempt_result.h"
#include "proxy_ways.h"
#include "system_proxy.h"
#include "transfer/abandonable_call.h"
#include "transfer/exit_guard.h"

namespace moltiva {

using curl_detail::failed;
using curl_detail::milliseconds;
using curl_detail::SteadyClock;
using curl_detail::Way;
using curl_detail::waysOf;
using curl_detail::WayTransfer;

TransferResult performTransfer(const TransferSettings &origin,
                               const std::shared_ptr<TransferControl> &control, RequestGate *ahead)
{
    // A transfer made ahead takes its request's settings (its address and deadline) once
    // connected; the ways below read them from here.
    TransferSettings settings = origin;
    // A slow auto-configuration script may take its time within the deadline, but the program's
    // end never waits for it. Its thread gets a plain copy of the address: nothing it holds is
    // shared with this one.
    const SteadyClock::time_point started = SteadyClock::now();
    const auto proxies =
        settings.proxies
            ? settings.proxies
            : callAbandonable(control, settings.deadline,
                              [address = settings.url.toString(QUrl::FullyEncoded).toStdString()] {
                                  auto named =
                                      systemProxiesFor(QUrl(QString::fromStdString(address)));
                                  // The query may have made Qt's libproxy wrapper, whose exit
                                  // handler must not run while a transfer still asks it.
                                  ExitGuard::rearm();
                                  return named;
                              });
    if (!proxies) {
        return failed(control->stopping() ? std::string("The program is ending")
                                          : "The system's proxy setting gave no answer for " +
                                                settings.url.host().toStdString() + " within " +
                                                milliseconds(settings.deadline - started));
    }
    const std::vector<Way> ways = waysOf(*proxies);
    for (std::size_t i = 0;; ++i) {
        auto [result, nextMayTry] = WayTransfer(settings, control, ahead, ways[i]).run();
        if (!nextMayTry || i + 1 == ways.size() || control->stopping() ||
            SteadyClock::now() >= settings.deadline) {
            return result;
        }
    }
}

} // namespace moltiva
