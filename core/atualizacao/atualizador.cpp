// The manifest check and the package download over the shared HTTP transport, HTTPS only: the
// transport's settings of every update transfer, the package written to a private file as it
// arrives, and the failure texts.
#include "korvane/atualizacao/atualizador.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "korvane/atualizacao/assinatura.hpp"
#include "korvane/http/transporte.hpp"

namespace korvane::atualizacao {

namespace {

// Adjacent string literals join at compile time, so the agent is "KorvaneDesktop-atualizador/"
// followed by the KORVANE_VERSAO text.
constexpr const char* AGENTE = "KorvaneDesktop-atualizador/" KORVANE_VERSAO;
// This is the error for any manifest status outside 2xx other than 204.
constexpr std::string_view SEM_MANIFESTO = "Could not fetch a valid release JSON from the remote";

// Gives the phrase for the statuses a failed download names; any other code gets the placeholder.
// For example, 404 yields "`Download request failed with status: 404 Not Found`".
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

// What every update transfer shares: HTTPS for the address and every redirect, at most ten
// redirects, the program's own certificate file in tests, a time limit on connecting, the
// watch on a transfer without a byte for `limite_parado`, and the lowest speed; the whole
// transfer's limit is each request's own (manifest or package). The transport keeps the
// certificate and host-name checks on and takes a proxy from the environment (HTTPS only, so it
// cannot read what travels).
http::Configuracao configuracao_http(const Configuracao& config) {
    http::Configuracao c;
    c.agente = AGENTE;
    c.protocolos = "https";
    c.redirecionamentos = 10;
    c.limite_conexao = config.limite_conexao;
    c.limite_parado = config.limite_parado;
    // A minimum speed of zero or less leaves the speed watch unset; only the stall and overall
    // limits then apply.
    if (config.velocidade_minima > 0)
        c.velocidade_minima = http::VelocidadeMinima{config.velocidade_minima, config.periodo_velocidade};
    c.autoridades = config.autoridades;
    return c;
}

// The order picks the most specific cause, stalled before slow before timed out; otherwise the
// transport's own error text is appended.
std::string erro_requisicao(const http::Resultado& resultado) {
    if (resultado.parado) return "error sending request: the transfer stalled";
    if (resultado.lento) return "error sending request: the transfer was too slow";
    if (resultado.esgotado) return "error sending request: the transfer took too long";
    return "error sending request: " + std::string(resultado.erro);
}

// The scheme comes from libcurl's URL parser rather than a prefix test, so the address is judged
// as the transport will parse it.
std::expected<void, std::string> endereco_https(std::string_view endereco) {
    CURLU* u = curl_url();
    if (!u) return std::unexpected(std::string("out of memory"));
    const std::string texto(endereco);
    const CURLUcode r = curl_url_set(u, CURLUPART_URL, texto.c_str(), 0);
    char* esquema = nullptr;
    // The scheme is read only when parsing succeeded; otherwise esquema stays null, which
    // curl_free accepts.
    const bool https = r == CURLUE_OK && curl_url_get(u, CURLUPART_SCHEME, &esquema, 0) == CURLUE_OK &&
                       std::string_view(esquema) == "https";
    curl_free(esquema);
    curl_url_cleanup(u);
    // A parse error is reported ahead of the HTTPS error.
    if (r != CURLUE_OK) return std::unexpected(std::string("invalid URL: ") + curl_url_strerror(r));
    if (!https) return std::unexpected(std::string("the update address must use HTTPS"));
    return {};
}

// The package into its file as it arrives, counted and reported; the status is checked at the
// first piece (a refused redirect leaves its own 3xx).
class Download : public http::Receptor {
public:
    // baixar owns and closes this descriptor; Download only writes to it.
    int fd = -1;
    // Points at baixar's own argument. A callback that tests false is skipped.
    const Progresso* progresso = nullptr;
    // Both the announced size and the running count are held to this cap.
    std::uint64_t limite = 0;
    std::uint64_t recebidos = 0;
    // baixar reads iniciado and status after the transfer to tell an HTTP-status failure from a
    // transport failure.
    bool iniciado = false;
    long status = 0;
    // Taken from the announced size and empty when the server announces none; it is passed to
    // every progress call.
    std::optional<std::uint64_t> total;
    // Set when corpo refuses for size or write reasons; baixar reports it ahead of the transport's
    // own error.
    std::optional<std::string> erro;

    // Returning false asks the transport to abort the transfer.
    bool corpo(std::string_view pedaco, const http::Andamento& andamento) override {
        if (!iniciado) {
            iniciado = true;
            status = andamento.status();
            // A non-2xx status refuses without setting erro, so baixar reports the status instead.
            if (status < 200 || status > 299) return false;
            total = andamento.tamanho_anunciado();
            // An announced size over the cap is refused before any byte is written.
            if (total && *total > limite) {
                erro = "the package is larger than the program accepts";
                return false;
            }
        }
        const std::size_t n = pedaco.size();
        // This catches a body that runs past its announcement or has none. For example, with a cap
        // of 100, 90 bytes received and a 20-byte piece, 110 > 100 is refused and nothing of that
        // piece is written.
        if (recebidos + n > limite) {
            erro = "the package is larger than the program accepts";
            return false;
        }
        recebidos += n;
        // Progress is reported with this piece's size, not the running total, and before the
        // write.
        if (*progresso) (*progresso)(n, total);
        for (std::size_t feito = 0; feito < n;) {
            const ssize_t escritos = write(fd, pedaco.data() + feito, n - feito);
            // Writes interrupted by a signal are retried. A zero-byte write counts as failure so
            // the loop cannot spin.
            if (escritos < 0 && errno == EINTR) continue;
            if (escritos <= 0) {
                erro = "the package could not be written to a temporary file";
                return false;
            }
            feito += static_cast<std::size_t>(escritos);
        }
        return true;
    }
};

}  // namespace

PacoteBaixado::~PacoteBaixado() {
    // A moved-from or never-set package has an empty path and removes nothing. Otherwise the whole
    // private folder goes, with the package in it, and errors are swallowed through the error_code
    // overload.
    if (pasta_.empty()) return;
    std::error_code erro;
    std::filesystem::remove_all(pasta_, erro);
}

// An empty optional means there is nothing to install: either a 204 answer or a manifest no newer
// than the running version.
std::expected<std::optional<Atualizacao>, std::string> procurar(const Configuracao& config) {
    if (config.endereco.empty()) return std::unexpected(std::string("Updater does not have any endpoints set."));
    // The running version is parsed before any network use, so a bad value fails without a
    // request.
    auto atual = ler_versao(config.versao_atual);
    if (!atual) return std::unexpected(atual.error());
    if (auto https = endereco_https(config.endereco); !https) return std::unexpected(https.error());

    http::Transporte transporte(configuracao_http(config));
    http::Transferencia transferencia(transporte);
    http::Cabecalhos cabecalhos;
    if (!transferencia.pronta() || !cabecalhos.acrescentar("Accept: application/json"))
        return std::unexpected(std::string("the HTTP client could not be built"));
    http::Coleta recebido(TAMANHO_MAXIMO_MANIFESTO);
    const http::Resultado resultado = transferencia.executar(
        http::Pedido{.url = config.endereco, .cabecalhos = &cabecalhos, .limite = config.limite_manifesto}, recebido);
    if (!resultado.montado) return std::unexpected(std::string("the HTTP client could not be built"));
    if (!resultado.ok()) {
        // A body over the manifest cap is reported ahead of the generic transport error.
        if (recebido.excedido) return std::unexpected(std::string("error decoding response body: the manifest is too large"));
        return std::unexpected(erro_requisicao(resultado));
    }
    const long status = resultado.status;
    // A 204 answer means no update and is tested before the 2xx range check, which would otherwise
    // accept it.
    if (status == 204) return std::optional<Atualizacao>();
    if (status < 200 || status > 299) return std::unexpected(std::string(SEM_MANIFESTO));

    auto manifesto = ler_manifesto(recebido.texto);
    if (!manifesto) return std::unexpected(std::move(manifesto.error().texto));
    // Only a version ranking strictly above the running one is offered: no downgrade, and the
    // notes and entries of an older manifest are not used.
    if (!(manifesto->versao > *atual)) return std::optional<Atualizacao>();
    // The entry is chosen from the installer type's platform keys; no matching entry is an error,
    // not an empty result.
    const auto chaves = chaves_plataforma(config.tipo_instalador);
    auto entrada = escolher_plataforma(*manifesto, chaves);
    if (!entrada) return std::unexpected(std::move(entrada.error()));
    return std::optional<Atualizacao>(Atualizacao{std::move(manifesto->versao), std::move(manifesto->notas),
                                                  std::move(manifesto->data), std::move(*entrada)});
}

// The package is returned only after its signature verifies. Every earlier return destroys pacote,
// which removes the temporary folder and everything in it.
std::expected<PacoteBaixado, std::string> baixar(const Configuracao& config, const Atualizacao& atualizacao,
                                                 const Progresso& progresso,
                                                 const std::filesystem::path& pasta_temporaria, std::stop_token parada) {
    if (!config.pode()) return std::unexpected(std::string("this copy does not update itself"));
    // The key and signature are parsed before anything is downloaded, so malformed ones fail
    // without a transfer.
    auto chave = ler_chave_publica(config.chave_publica);
    if (!chave) return std::unexpected(std::move(chave.error()));
    auto assinatura = ler_assinatura(atualizacao.entrada.assinatura);
    if (!assinatura) return std::unexpected(std::move(assinatura.error()));
    if (auto https = endereco_https(atualizacao.entrada.url); !https) return std::unexpected(https.error());

    // A folder of our own (0700) holds the file, created exclusively (0600).
    std::string modelo = (pasta_temporaria / "korvane-atualizacao-XXXXXX").string();
    // mkdtemp replaces the six X characters in place and creates the folder with mode 0700.
    if (!mkdtemp(modelo.data())) return std::unexpected(std::string("no temporary folder for the package"));
    // pacote is built as soon as the folder exists, so every later return removes the folder.
    PacoteBaixado pacote(modelo, std::filesystem::path(modelo) / "pacote.deb");
    const int fd = open(pacote.arquivo().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(std::string("the package could not be written to a temporary file"));

    Download d;
    d.fd = fd;
    d.progresso = &progresso;
    d.limite = config.tamanho_maximo_pacote;
    http::Transporte transporte(configuracao_http(config));
    http::Transferencia transferencia(transporte);
    http::Cabecalhos cabecalhos;
    // If the transfer or header cannot be prepared, r stays in its not-built state, and the checks
    // below report it through the !r.ok() branch.
    http::Resultado r = http::Resultado::nao_montado();
    if (transferencia.pronta() && cabecalhos.acrescentar("Accept: application/octet-stream"))
        r = transferencia.executar(http::Pedido{.url = atualizacao.entrada.url,
                                                .cabecalhos = &cabecalhos,
                                                .limite = config.limite_pacote,
                                                .tamanho_maximo = d.limite,
                                                .parada = std::move(parada)},
                                   d);
    // The descriptor is closed before any return. A failed close is reported only after every
    // download error.
    const bool fechado = close(fd) == 0;
    // The status counts when the answer was taken (a refused redirect leaves its own 3xx).
    if (!d.iniciado && r.ok()) d.status = r.status;
    // If corpo saw a 404, iniciado is set and the status is 404, giving the status message. If
    // there was no body and the transfer failed, the status is not used and the transport error
    // applies further down.
    if ((d.iniciado || r.ok()) && (d.status < 200 || d.status > 299))
        return std::unexpected("`Download request failed with status: " + std::to_string(d.status) + ' ' +
                               reason_phrase(d.status) + '`');
    // Download's own reason comes before the transport's, since the transport only sees an aborted
    // transfer.
    if (d.erro) return std::unexpected(std::move(*d.erro));
    if (r.tamanho_excedido) return std::unexpected(std::string("the package is larger than the program accepts"));
    if (!r.ok()) return std::unexpected(erro_requisicao(r));
    if (!fechado) return std::unexpected(std::string("the package could not be written to a temporary file"));

    // The file is reopened by path and checked against the offered version's text.
    auto verificado = verificar_arquivo(pacote.arquivo(), *assinatura, *chave, atualizacao.versao.texto());
    if (!verificado) return std::unexpected(std::move(verificado.error()));
    return pacote;
}

}  // namespace korvane::atualizacao
