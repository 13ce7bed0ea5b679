// The name's addresses raced: an attempt each, 2 s apart; the first connected sends the request.
#include "address_race.h"

#include <algorithm>
#include <optional>

#include <curl/curl.h>

#include "attempt_options.h"
#include "attempt_result.h"
#include "curl_handles.h"
#include "name_lookup.h"
#include "running_limits.h"
#include "transfer/abandonable_call.h"
#include "transfer/startup_trace.h"
#include "transfer/transfer_limits.h"

namespace moltiva::curl_detail {

// Carries out a transfer by one way, on the calling thread. run() looks the name up, routesFor()
// turns the addresses into one route an attempt, and attempts() drives all the attempts on a
// single libcurl multi handle. They share a flag that tells when one has won, whereupon the others
// are stopped. The bool beside the result tells the caller whether the next way may be tried. An
// object serves one run, since the routes are only ever added to.
WayTransfer::WayTransfer(TransferSettings &settings,
                         const std::shared_ptr<TransferControl> &control, RequestGate *ahead,
                         Way way)
    : settings_(settings), control_(control), ahead_(ahead), way_(std::move(way)),
      host_(settings.url.host().toStdString()),
      port_(settings.url.port(settings.url.scheme() == QLatin1String("https") ? 443 : 80))
{
}

std::pair<TransferResult, bool> WayTransfer::run()
{
    const SteadyClock::time_point started = SteadyClock::now();
    // One limit covers the lookup and the connecting together, and never passes the whole
    // transfer's deadline: with 30 s of inactivity allowed but 10 s left, it is 10 s.
    connectBy_ = std::min(started + settings_.inactivity, settings_.deadline);
    // By a proxy there is no lookup here, so the routes stay empty and a single attempt is made.
    if (way_.kind != Way::Kind::proxy) {
        // The lookup captures copies, so one that is given up on can still finish without touching
        // this object.
        const auto addresses = callAbandonable(
            control_, connectBy_, [resolve = settings_.resolve, host = host_, port = port_] {
                return addressesOf(resolve, host, port);
            });
        // No value means that the lookup did not finish. When the program is ending, no other way
        // is tried; after a timeout the next one may be.
        if (!addresses) {
            if (control_->stopping()) {
                return {failed("The program is ending"), false};
            }
            return {failed("Looking up " + host_ + " took longer than " +
                           milliseconds(connectBy_ - started)),
                    true};
        }
        if (addresses->empty()) {
            return {failed("Host " + host_ + " not found"), true};
        }
        routesFor(*addresses);
    }
    return attempts(started);
}

void WayTransfer::routesFor(const std::vector<std::string> &addresses)
{
    // For host h, port 443 and addresses A, B and C the routes are "h:443:A,B,C", "h:443:B,C" and
    // "h:443:C", so each attempt starts at a different address and can still fall back on the
    // later ones.
    for (std::size_t from = 0; from < addresses.size(); ++from) {
        std::string route = host_ + ':' + std::to_string(port_) + ':';
        for (std::size_t i = from; i < addresses.size(); ++i) {
            route += (i == from ? "" : ",") + addresses[i];
        }
        routes_.push_back(std::move(route));
    }
}

std::pair<TransferResult, bool> WayTransfer::attempts(SteadyClock::time_point started)
{
    const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi) {
        throw std::bad_alloc();
    }
    const TransferControl::Waking waking(*control_,
                                         [handle = multi.get()] { curl_multi_wakeup(handle); });
    // The order of these declarations matters, as destruction runs backwards: the attachments go
    // first, then the attempts, which point to this flag, then the waking, and the multi handle
    // last.
    bool raceWon = false;
    std::vector<std::unique_ptr<Attempt>> attempts;
    std::vector<std::unique_ptr<Attached>> attached;
    const auto startNext = [&] {
        // Read before the new attempt is added, so the size is that attempt's own index.
        const std::optional<std::string> route =
            routes_.empty() ? std::nullopt : std::optional<std::string>(routes_[attempts.size()]);
        // Rounded up and kept to at least 1 ms, because libcurl takes a connect timeout of 0 as
        // its long default. A later attempt gets only what is left until the common limit.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(connectBy_ - SteadyClock::now());
        attempts.push_back(std::make_unique<Attempt>(settings_, way_, route,
                                                     std::max(left, std::chrono::milliseconds(1)),
                                                     &raceWon, ahead_));
        attempts.back()->running = true;
        attached.push_back(std::make_unique<Attached>(multi.get(), attempts.back()->easy()));
    };
    // The attempt itself stays in its list: its result is still read later, and the indexes of
    // both lists must keep matching.
    const auto stop = [&](std::size_t i) {
        attempts[i]->running = false;
        attached[i].reset();
    };
    // A failure that ends the transfer however far it got.
    const auto ended = [](std::string text, const Attempt *winner) {
        // The second value is false because these endings concern the whole transfer, and another
        // way would not help.
        TransferResult result = failed(std::move(text));
        result.connected = winner != nullptr && winner->gathered().connected;
        result.replyBegun = winner != nullptr && winner->gathered().replyBegun;
        return std::pair{std::move(result), false};
    };
    startNext();
    for (;;) {
        int running = 0;
        if (const CURLMcode code = curl_multi_perform(multi.get(), &running); code != CURLM_OK) {
            return ended(std::string("libcurl: ") + curl_multi_strerror(code), nullptr);
        }
        int left = 0;
        while (const CURLMsg *message = curl_multi_info_read(multi.get(), &left)) {
            for (std::size_t i = 0; i < attempts.size(); ++i) {
                if (message->msg == CURLMSG_DONE && attempts[i]->easy() == message->easy_handle) {
                    // Copied before stop(), since libcurl's message is no longer valid once its
                    // handle leaves the multi handle; the break keeps it from being read again.
                    attempts[i]->result = message->data.result;
                    stop(i);
                    break;
                }
            }
        }
        Attempt *winner = nullptr;
        for (std::size_t i = 0; i < attempts.size(); ++i) {
            if (attempts[i]->gathered().won) {
                // The shared flag, not this pointer, stops the losers, so those that stand before
                // the winner in the list are stopped in the same pass.
                winner = attempts[i].get();
            } else if (raceWon && attempts[i]->running) {
                stop(i);
            }
        }
        // The winner's end settles the transfer, whether it brought a reply or an error: once a
        // connection has won, no other way is tried.
        if (winner != nullptr && !winner->running) {
            traceStartup("reply");
            return {resultOf(*winner, settings_, way_), false};
        }
        // If all attempts fail before the next start is due, the remaining routes get no attempt
        // of their own.
        const bool anyRunning = std::any_of(attempts.begin(), attempts.end(),
                                            [](const auto &attempt) { return attempt->running; });
        if (!anyRunning) {
            // Every attempt ended before a connection: the first one tried every address.
            Attempt &first = *attempts.front();
            return {resultOf(first, settings_, way_), connectionFailed(first, way_)};
        }
        // Checked after the finished attempts, so a reply completed in this pass is returned even
        // if the program is ending or the deadline has just passed.
        if (control_->stopping()) {
            return ended("The program is ending", winner);
        }
        const SteadyClock::time_point now = SteadyClock::now();
        if (now >= settings_.deadline) {
            return ended("No whole reply from " + host_ + " within " +
                             std::to_string(settings_.exchangeTimeout.count()) + " ms",
                         winner);
        }
        auto wait = std::min<SteadyClock::duration>(settings_.deadline - now, limits::longestWait);
        if (winner != nullptr) {
            if (std::optional<std::string> broken =
                    brokenLimit(winner->gathered(), settings_, host_, now, wait)) {
                return ended(std::move(*broken), winner);
            }
        } else if (attempts.size() < routes_.size()) {
            // Counted from before the lookup: with starts 2 s apart and a lookup of 3 s, the
            // second attempt is due at once, the third at 4 s.
            const SteadyClock::time_point nextStart =
                started + limits::addressStagger * static_cast<int>(attempts.size());
            if (now >= nextStart) {
                startNext();
                // Back to curl_multi_perform first, so that the new attempt begins connecting
                // before the loop waits.
                continue;
            }
            wait = std::min<SteadyClock::duration>(wait, nextStart - now);
        }
        // Rounded up to at least 1 ms, so that 0.3 ms left does not become a wait of 0 and a busy
        // loop. Network activity or a wakeup from the control ends the wait early.
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::max<long long>(waitMs, 1)),
                        nullptr);
    }
}

} // namespace moltiva::curl_detail
