// The manifest check and the package download over libcurl, HTTPS only.
#include "korvane/atualizacao/atualizador.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "korvane/atualizacao/assinatura.hpp"

namespace korvane::atualizacao {

namespace {

constexpr const char* AGENTE = "KorvaneDesktop-atualizador/" KORVANE_VERSAO;
constexpr std::string_view SEM_MANIFESTO = "Could not fetch a valid release JSON from the remote";

struct LiberarCurl {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Handle = std::unique_ptr<CURL, LiberarCurl>;

struct LiberarLista {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Lista = std::unique_ptr<curl_slist, LiberarLista>;

std::string reason_phrase(long status) {
    switch (status) {
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 410: return "Gone";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "<unknown status code>";
    }
}

// The options every update transfer shares: HTTPS for the address and every redirect, at most
// ten redirects, certificate and host-name checks on (libcurl's defaults, set again so nothing
// can have turned them off), a time limit on connecting, and the watch below on a stalled
// transfer or a stop request.
struct Vigia {
    std::chrono::steady_clock::duration limite;
    std::stop_token parada;
    curl_off_t ultimo = -1;
    std::chrono::steady_clock::time_point desde = std::chrono::steady_clock::now();
    bool parou = false;
};

int vigiar(void* usuario, curl_off_t, curl_off_t recebidos, curl_off_t, curl_off_t) {
    auto* v = static_cast<Vigia*>(usuario);
    if (v->parada.stop_requested()) return 1;
    const auto agora = std::chrono::steady_clock::now();
    if (recebidos != v->ultimo) {
        v->ultimo = recebidos;
        v->desde = agora;
    } else if (agora - v->desde > v->limite) {
        v->parou = true;
        return 1;
    }
    return 0;
}

bool opcoes_comuns(CURL* h, const Configuracao& config, std::string_view endereco, curl_slist* cabecalhos, Vigia& vigia) {
    const std::string url(endereco);
    bool ok = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.limite_conexao.count())) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_USERAGENT, AGENTE) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabecalhos) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, vigiar) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_XFERINFODATA, &vigia) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    if (!config.autoridades.empty())
        ok = ok && curl_easy_setopt(h, CURLOPT_CAINFO, config.autoridades.c_str()) == CURLE_OK;
    return ok;
}

std::string erro_requisicao(CURLcode codigo, const Vigia& vigia) {
    if (vigia.parou) return "error sending request: the transfer stalled";
    return std::string("error sending request: ") + curl_easy_strerror(codigo);
}

std::expected<void, std::string> endereco_https(std::string_view endereco) {
    CURLU* u = curl_url();
    if (!u) return std::unexpected(std::string("out of memory"));
    const std::string texto(endereco);
    const CURLUcode r = curl_url_set(u, CURLUPART_URL, texto.c_str(), 0);
    char* esquema = nullptr;
    const bool https = r == CURLUE_OK && curl_url_get(u, CURLUPART_SCHEME, &esquema, 0) == CURLUE_OK &&
                       std::string_view(esquema) == "https";
    curl_free(esquema);
    curl_url_cleanup(u);
    if (r != CURLUE_OK) return std::unexpected(std::string("invalid URL: ") + curl_url_strerror(r));
    if (!https) return std::unexpected(std::string("the update address must use HTTPS"));
    return {};
}

struct Manifesto_ {
    std::string corpo;
    bool grande_demais = false;
};

std::size_t receber_manifesto(char* dados, std::size_t, std::size_t n, void* usuario) {
    auto* m = static_cast<Manifesto_*>(usuario);
    if (m->corpo.size() + n > TAMANHO_MAXIMO_MANIFESTO) {
        m->grande_demais = true;
        return 0;
    }
    m->corpo.append(dados, n);
    return n;
}

struct Download {
    CURL* h = nullptr;
    int fd = -1;
    const Progresso* progresso = nullptr;
    std::uint64_t limite = 0;
    std::uint64_t recebidos = 0;
    bool iniciado = false;
    long status = 0;
    std::optional<std::uint64_t> total;
    std::optional<std::string> erro;
};

std::size_t receber_pacote(char* dados, std::size_t, std::size_t n, void* usuario) {
    auto* d = static_cast<Download*>(usuario);
    if (!d->iniciado) {
        d->iniciado = true;
        curl_easy_getinfo(d->h, CURLINFO_RESPONSE_CODE, &d->status);
        if (d->status < 200 || d->status > 299) return 0;
        curl_off_t tamanho = -1;
        if (curl_easy_getinfo(d->h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &tamanho) == CURLE_OK && tamanho >= 0)
            d->total = static_cast<std::uint64_t>(tamanho);
        if (d->total && *d->total > d->limite) {
            d->erro = "the package is larger than the program accepts";
            return 0;
        }
    }
    if (d->recebidos + n > d->limite) {
        d->erro = "the package is larger than the program accepts";
        return 0;
    }
    d->recebidos += n;
    if (*d->progresso) (*d->progresso)(n, d->total);
    for (std::size_t feito = 0; feito < n;) {
        const ssize_t escritos = write(d->fd, dados + feito, n - feito);
        if (escritos < 0 && errno == EINTR) continue;
        if (escritos <= 0) {
            d->erro = "the package could not be written to a temporary file";
            return 0;
        }
        feito += static_cast<std::size_t>(escritos);
    }
    return n;
}

}  // namespace

PacoteBaixado::~PacoteBaixado() {
    if (pasta_.empty()) return;
    std::error_code erro;
    std::filesystem::remove_all(pasta_, erro);
}

std::expected<std::optional<Atualizacao>, std::string> procurar(const Configuracao& config) {
    if (config.endereco.empty()) return std::unexpected(std::string("Updater does not have any endpoints set."));
    auto atual = ler_versao(config.versao_atual);
    if (!atual) return std::unexpected(atual.error());
    if (auto https = endereco_https(config.endereco); !https) return std::unexpected(https.error());

    Handle h(curl_easy_init());
    if (!h) return std::unexpected(std::string("the HTTP client could not be built"));
    Lista cabecalhos(curl_slist_append(nullptr, "Accept: application/json"));
    Manifesto_ recebido;
    Vigia vigia{config.limite_parado, {}};
    if (!cabecalhos || !opcoes_comuns(h.get(), config, config.endereco, cabecalhos.get(), vigia) ||
        curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, receber_manifesto) != CURLE_OK ||
        curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &recebido) != CURLE_OK)
        return std::unexpected(std::string("the HTTP client could not be built"));

    const CURLcode r = curl_easy_perform(h.get());
    long status = 0;
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
    if (r != CURLE_OK) {
        if (recebido.grande_demais) return std::unexpected(std::string("error decoding response body: the manifest is too large"));
        return std::unexpected(erro_requisicao(r, vigia));
    }
    if (status == 204) return std::optional<Atualizacao>();
    if (status < 200 || status > 299) return std::unexpected(std::string(SEM_MANIFESTO));

    auto manifesto = ler_manifesto(recebido.corpo);
    if (!manifesto) return std::unexpected(std::move(manifesto.error().texto));
    // Only a version ranking strictly above the running one is offered: no downgrade, and the
    // notes and entries of an older manifest are not used.
    if (!(manifesto->versao > *atual)) return std::optional<Atualizacao>();
    const auto chaves = chaves_plataforma(config.tipo_instalador);
    auto entrada = escolher_plataforma(*manifesto, chaves);
    if (!entrada) return std::unexpected(std::move(entrada.error()));
    return std::optional<Atualizacao>(Atualizacao{std::move(manifesto->versao), std::move(manifesto->notas),
                                                  std::move(manifesto->data), std::move(*entrada)});
}

std::expected<PacoteBaixado, std::string> baixar(const Configuracao& config, const Atualizacao& atualizacao,
                                                 const Progresso& progresso,
                                                 const std::filesystem::path& pasta_temporaria, std::stop_token parada) {
    if (!config.pode()) return std::unexpected(std::string("this copy does not update itself"));
    auto chave = ler_chave_publica(config.chave_publica);
    if (!chave) return std::unexpected(std::move(chave.error()));
    auto assinatura = ler_assinatura(atualizacao.entrada.assinatura);
    if (!assinatura) return std::unexpected(std::move(assinatura.error()));
    if (auto https = endereco_https(atualizacao.entrada.url); !https) return std::unexpected(https.error());

    // A folder of our own (0700) holds the file, created exclusively (0600).
    std::string modelo = (pasta_temporaria / "korvane-atualizacao-XXXXXX").string();
    if (!mkdtemp(modelo.data())) return std::unexpected(std::string("no temporary folder for the package"));
    PacoteBaixado pacote(modelo, std::filesystem::path(modelo) / "pacote.deb");
    const int fd = open(pacote.arquivo().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(std::string("the package could not be written to a temporary file"));

    Download d;
    d.fd = fd;
    d.progresso = &progresso;
    d.limite = config.tamanho_maximo_pacote;
    Handle h(curl_easy_init());
    Lista cabecalhos(curl_slist_append(nullptr, "Accept: application/octet-stream"));
    d.h = h.get();
    Vigia vigia{config.limite_parado, std::move(parada)};
    CURLcode r = CURLE_FAILED_INIT;
    if (h && cabecalhos && opcoes_comuns(h.get(), config, atualizacao.entrada.url, cabecalhos.get(), vigia) &&
        curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, receber_pacote) == CURLE_OK &&
        curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &d) == CURLE_OK &&
        curl_easy_setopt(h.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(d.limite)) == CURLE_OK)
        r = curl_easy_perform(h.get());
    const bool fechado = close(fd) == 0;
    // The status counts when the answer was taken (a refused redirect leaves its own 3xx).
    if (!d.iniciado && r == CURLE_OK) curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &d.status);
    if ((d.iniciado || r == CURLE_OK) && (d.status < 200 || d.status > 299))
        return std::unexpected("`Download request failed with status: " + std::to_string(d.status) + ' ' +
                               reason_phrase(d.status) + '`');
    if (d.erro) return std::unexpected(std::move(*d.erro));
    if (r == CURLE_FILESIZE_EXCEEDED) return std::unexpected(std::string("the package is larger than the program accepts"));
    if (r != CURLE_OK) return std::unexpected(erro_requisicao(r, vigia));
    if (!fechado) return std::unexpected(std::string("the package could not be written to a temporary file"));

    auto verificado = verificar_arquivo(pacote.arquivo(), *assinatura, *chave, atualizacao.versao.texto());
    if (!verificado) return std::unexpected(std::move(verificado.error()));
    return pacote;
}

}  // namespace korvane::atualizacao
