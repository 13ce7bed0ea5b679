// libcurl's handles and lists, owned: each freed by libcurl's own call when it goes.
#pragma once

#include <memory>
#include <new>

#include <curl/curl.h>

namespace moltiva::curl_detail {

// A handle or list that libcurl cannot make is std::bad_alloc, which ends the transfer as its
// failure (performGuarded in transfers.cpp).

struct EasyDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM *handle) const { curl_multi_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using List = std::unique_ptr<curl_slist, ListDeleter>;

// The easy handle in the multi handle, taken out before either goes.
class Attached {
public:
    Attached(CURLM *multi, CURL *easy) : multi_(multi), easy_(easy)
    {
        curl_multi_add_handle(multi_, easy_);
    }
    ~Attached() { curl_multi_remove_handle(multi_, easy_); }
    Attached(const Attached &) = delete;
    Attached &operator=(const Attached &) = delete;

private:
    CURLM *multi_;
    CURL *easy_;
};

inline List appended(List list, const char *line)
{
    curl_slist *longer = curl_slist_append(list.get(), line);
    if (longer == nullptr) {
        throw std::bad_alloc();
    }
    static_cast<void>(list.release());
    return List(longer);
}

} // namespace moltiva::curl_detail
