// Plain libcurl for the benchmarks that set the service client beside a bare fetch: one handle
// kept across requests, with the service's key and the JSON accept header, reading nothing.
#pragma once

#include <curl/curl.h>

#include <string>

namespace korvane::bench {

class CurlCru {
public:
    explicit CurlCru(const std::string& chave) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        h_ = curl_easy_init();
        cabecalhos_ = curl_slist_append(nullptr, ("Authorization: Bearer " + chave).c_str());
        cabecalhos_ = curl_slist_append(cabecalhos_, "Accept: application/json");
        curl_easy_setopt(h_, CURLOPT_HTTPHEADER, cabecalhos_);
        curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, guardar);
        curl_easy_setopt(h_, CURLOPT_WRITEDATA, &corpo);
        curl_easy_setopt(h_, CURLOPT_NOSIGNAL, 1L);
    }
    ~CurlCru() {
        curl_slist_free_all(cabecalhos_);
        curl_easy_cleanup(h_);
    }
    CurlCru(const CurlCru&) = delete;
    CurlCru& operator=(const CurlCru&) = delete;

    // GET `url` into `corpo`; false unless the answer came with status 200.
    bool buscar(const std::string& url) {
        corpo.clear();
        curl_easy_setopt(h_, CURLOPT_URL, url.c_str());
        long status = 0;
        return curl_easy_perform(h_) == CURLE_OK && curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
               status == 200;
    }

    std::string corpo;

private:
    static std::size_t guardar(char* dados, std::size_t, std::size_t n, void* usuario) {
        static_cast<std::string*>(usuario)->append(dados, n);
        return n;
    }

    CURL* h_ = nullptr;
    curl_slist* cabecalhos_ = nullptr;
};

}  // namespace korvane::bench
