// The sign-in's loopback listener: request head reading, the answer pages, the accept loop.
#include "korvane/entrada/retorno.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "korvane/texto/texto.hpp"

namespace korvane {

namespace {

using namespace std::chrono_literals;
using Relogio = OuvinteRetorno::Relogio;

// Opening of every answer page, up to where the message goes; resposta_retorno inserts the message
// as is, with no HTML escaping, and then appends PAGINA_FIM.
constexpr std::string_view PAGINA_INICIO =
    "<!doctype html><html lang=\"pt-BR\"><meta charset=\"utf-8\"><title>Korvane</title><body "
    "style=\"background:#000;color:#00ff41;font:16px ui-monospace,monospace;display:grid;place-items:center;"
    "height:90vh\"><p>&gt; ";
// Pins the prefix's length, so any edit to PAGINA_INICIO stops compiling until this count is
// changed to match.
static_assert(PAGINA_INICIO.size() == 207);
constexpr std::string_view PAGINA_FIM = "</p></body></html>";

// Texts of the answer pages; decidir_retorno picks one for each outcome and resposta_retorno wraps
// it in the page.
constexpr std::string_view PEDIDO_INVALIDO = "Pedido inválido.";
constexpr std::string_view NADA_AQUI = "Nada aqui.";
constexpr std::string_view OUTRO_LOGIN = "Este link não é deste login. Volte ao Korvane e tente de novo.";
constexpr std::string_view NAO_AUTORIZOU = "Você não autorizou. Pode fechar esta aba.";
constexpr std::string_view PRONTO = "Pronto! Pode fechar esta aba e voltar ao Korvane.";
constexpr std::string_view FALTOU_CODIGO = "Faltou o código. Tente de novo.";

// How often a wait looks at the cancellation.
constexpr auto FATIA = 50ms;
// Pause after accept ran out of descriptors or memory: the connection waits in the queue.
constexpr auto PAUSA_SEM_RECURSOS = 100ms;

// Tests only the six ASCII white-space bytes, with no dependence on the locale.
bool branco_ascii(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Gives 0 to 15 for one hex digit, or -1, so a caller can check both digits of a percent escape
// before decoding it.
int valor_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes form encoding: "+" becomes a space, "%" followed by two hex digits becomes that byte,
// and any other byte, a malformed "%" included, is kept. For example, "a+b%41%zz" becomes "a
// bA%zz".
std::string decodificar_formulario(std::string_view texto) {
    std::string bytes;
    bytes.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const char c = texto[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < texto.size() && valor_hex(texto[i + 1]) >= 0 &&
                   valor_hex(texto[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(valor_hex(texto[i + 1]) * 16 + valor_hex(texto[i + 2])));
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    return cortar(bytes, bytes.size());
}

// ".", "%2e" in any case.
bool ponto(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// Matches a ".." segment in any of its percent-encoded spellings, ignoring case; for example
// "%2E." and "%2e%2E" both match. Anything shorter than two characters never matches.
bool ponto_ponto(std::string_view s) {
    if (s.size() < 2) return false;
    std::string minusculo(s);
    for (char& c : minusculo) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return minusculo == ".." || minusculo == ".%2e" || minusculo == "%2e." || minusculo == "%2e%2e";
}

// The path of a special URL after its dot segments are resolved ("\" counts as "/").
std::string resolver_caminho(std::string_view caminho) {
    // An empty path resolves to "/". Otherwise the first character is taken to be the leading
    // separator and is skipped.
    if (caminho.empty()) return "/";
    std::vector<std::string_view> partes;
    std::size_t inicio = 1;  // after the leading "/" or "\"
    for (;;) {
        const std::size_t fim = caminho.find_first_of("/\\", inicio);
        // Keeps empty pieces too, so "/a//b" splits into "a", "", "b", and a trailing separator
        // leaves a final empty piece.
        partes.push_back(caminho.substr(inicio, fim == std::string_view::npos ? std::string_view::npos : fim - inicio));
        if (fim == std::string_view::npos) break;
        inicio = fim + 1;
    }
    std::vector<std::string_view> segmentos;
    for (std::size_t i = 0; i < partes.size(); ++i) {
        const bool ultima = i + 1 == partes.size();
        // ".." drops the last kept segment and can never climb above the root. When it is the
        // final piece, an empty segment is added so the result ends in "/". For example, "/a/b/.."
        // gives "/a/", which is not the same as "/a".
        if (ponto_ponto(partes[i])) {
            if (!segmentos.empty()) segmentos.pop_back();
            if (ultima) segmentos.emplace_back();
        } else if (ponto(partes[i])) {
            if (ultima) segmentos.emplace_back();
        } else {
            segmentos.push_back(partes[i]);
        }
    }
    std::string saida;
    for (const auto s : segmentos) {
        saida.push_back('/');
        saida += s;
    }
    // When no segment is left, as for "/..", the result is the root.
    return saida.empty() ? "/" : saida;
}

// Waits until `fd` is ready for `eventos`, `ate` passes or the sign-in is cancelled.
enum class Espera : std::uint8_t { pronto, prazo, cancelado };
// Waits in slices of at most FATIA, checking cancellation before each slice, so a cancel is
// noticed within about 50 ms even when the deadline is far away.
Espera esperar(int fd, short eventos, Relogio::time_point ate, const std::function<bool()>& cancelado) {
    for (;;) {
        if (cancelado && cancelado()) return Espera::cancelado;
        const auto agora = Relogio::now();
        if (agora >= ate) return Espera::prazo;
        // The extra millisecond makes up for truncation, so poll does not wake just short of the
        // deadline and spin. For example, 120.4 ms left becomes 121, which is then capped to 50.
        const auto resto = std::chrono::duration_cast<std::chrono::milliseconds>(ate - agora) + 1ms;
        const int ms = static_cast<int>(std::min<std::chrono::milliseconds>(resto, FATIA).count());
        pollfd p{fd, eventos, 0};
        // With a negative fd, poll watches no descriptor and only sleeps; escutar uses this for
        // its pause after a resource shortage.
        const int n = ::poll(&p, fd >= 0 ? 1 : 0, ms);
        if (n > 0) return Espera::pronto;
        // An interrupted poll starts a new slice.
        if (n < 0 && errno != EINTR) return Espera::pronto;  // the call that follows reports it
    }
}

// Errors of accept that concern one connection or a passing shortage, not the listener.
bool falha_passageira(int erro) {
    // For the errors listed here, escutar tries accept again; any other error ends the sign-in
    // with a local error.
    switch (erro) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
        case ETIMEDOUT: return true;
        default: return false;
    }
}

// For these shortages, retrying at once would likely fail again, so escutar pauses first.
bool falta_recurso(int erro) { return erro == EMFILE || erro == ENFILE || erro == ENOBUFS || erro == ENOMEM; }

// Wraps the system's text for the errno value into an ErroOAuth of kind Local.
ErroOAuth local(int erro) { return ErroOAuth{erro_oauth::Local{std::generic_category().message(erro)}}; }

// Owns one accepted connection and closes it when the scope ends, including on each early return
// in escutar.
class Descritor {
public:
    explicit Descritor(int fd) : fd_(fd) {}
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;
    ~Descritor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Sends the whole answer unless the peer stops taking it; failures are ignored.
void enviar_tudo(int fd, std::string_view bytes, Relogio::time_point ate, const std::function<bool()>& cancelado) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a peer that has closed its end report EPIPE instead of raising
        // SIGPIPE in the process.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // When the socket would block, the loop waits until it is writable; a deadline, a
        // cancellation or any other error just stops sending, because the answer is best effort.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && esperar(fd, POLLOUT, ate, cancelado) == Espera::pronto)
            continue;
        return;
    }
}

}  // namespace

// Splits the query at "&", skips empty pairs and returns the value of the first pair whose decoded
// name equals nome. A name without "=" gives an empty string, and an absent name gives nullopt.
// For example, "a=1&&state=x%20y" looked up with "state" returns "x y".
std::optional<std::string> parametro_consulta(std::string_view consulta, std::string_view nome) {
    std::size_t inicio = 0;
    while (inicio <= consulta.size()) {
        std::size_t fim = consulta.find('&', inicio);
        if (fim == std::string_view::npos) fim = consulta.size();
        const std::string_view par = consulta.substr(inicio, fim - inicio);
        inicio = fim + 1;
        if (par.empty()) continue;
        const std::size_t igual = par.find('=');
        const std::string chave = decodificar_formulario(par.substr(0, igual));
        if (chave != nome) continue;
        // Both the name and the value are decoded, so "st%61te=1" also matches "state".
        return igual == std::string_view::npos ? std::string() : decodificar_formulario(par.substr(igual + 1));
    }
    return std::nullopt;
}

std::string resposta_retorno(std::uint16_t status, std::string_view mensagem) {
    std::string pagina;
    pagina.reserve(PAGINA_INICIO.size() + mensagem.size() + PAGINA_FIM.size());
    pagina += PAGINA_INICIO;
    pagina += mensagem;
    pagina += PAGINA_FIM;
    // Only 200 and 404 get their own reason phrase; every other status is labelled "Bad Request".
    const std::string_view razao = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
    std::string saida = "HTTP/1.1 " + std::to_string(status) + " ";
    saida += razao;
    saida += "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
    saida += std::to_string(pagina.size());
    // Connection: close fits the listener, which answers one request per connection and then shuts
    // down its write side.
    saida += "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    saida += pagina;
    return saida;
}

// Only the first line of the head is read, and its second white-space-separated piece is taken as
// the target. The checks run in order: the host parses, the path is "/callback", state matches,
// then error, then code.
DecisaoRetorno decidir_retorno(std::string_view cabeca, std::string_view estado_esperado) {
    const std::string texto = cortar(cabeca, cabeca.size());
    std::string_view linha = texto;
    if (const auto lf = linha.find('\n'); lf != std::string_view::npos) {
        linha = linha.substr(0, lf);
        if (linha.ends_with('\r')) linha.remove_suffix(1);
    }
    // The second piece of the request line, split at runs of white space.
    std::string_view alvo;
    {
        std::size_t p = 0;
        for (int peca = 0; peca < 2; ++peca) {
            while (p < linha.size() && branco_ascii(linha[p])) ++p;
            const std::size_t inicio = p;
            while (p < linha.size() && !branco_ascii(linha[p])) ++p;
            // With fewer than two pieces, alvo stays empty and the URL is just the bare origin.
            if (peca == 1) alvo = linha.substr(inicio, p - inicio);
        }
    }

    // "http://127.0.0.1" + target as an absolute URL. The parser drops trailing controls and
    // spaces; a target without white space can hold no others that matter here.
    std::string url = "http://127.0.0.1";
    url += alvo;
    while (url.size() > 7 && static_cast<unsigned char>(url.back()) <= 0x20) url.pop_back();
    std::erase_if(url, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
    if (!host_de_url(url)) return {400, PEDIDO_INVALIDO};

    std::string_view resto = std::string_view(url).substr(7);
    resto = resto.substr(std::min(resto.find_first_of("/\\?#"), resto.size()));
    if (const auto cerquilha = resto.find('#'); cerquilha != std::string_view::npos) resto = resto.substr(0, cerquilha);
    const auto interrogacao = resto.find('?');
    const std::string_view caminho = resto.substr(0, interrogacao);
    const std::string_view consulta =
        interrogacao == std::string_view::npos ? std::string_view() : resto.substr(interrogacao + 1);

    // The path is compared after dot segments are resolved, so "/x/../callback", "/%2e/callback"
    // and "\callback" are all accepted.
    if (resolver_caminho(caminho) != "/callback") return {404, NADA_AQUI};
    const auto estado = parametro_consulta(consulta, "state");
    // state is checked before error, so an error answer meant for another login is not taken as
    // this login's refusal.
    if (!estado || *estado != estado_esperado) return {400, OUTRO_LOGIN};
    // The mere presence of error, even with an empty value, ends the sign-in as refused, whatever
    // code holds.
    if (parametro_consulta(consulta, "error")) return {200, NAO_AUTORIZOU, DecisaoRetorno::Fim::negado};
    auto codigo = parametro_consulta(consulta, "code");
    // An empty code falls through to the 400 page below.
    if (codigo && !codigo->empty()) return {200, PRONTO, DecisaoRetorno::Fim::codigo, std::move(*codigo)};
    return {400, FALTOU_CODIGO};
}

std::expected<OuvinteRetorno, ErroOAuth> OuvinteRetorno::abrir() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::unexpected(local(errno));
    OuvinteRetorno ouvinte(fd, 0);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    endereco.sin_port = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&endereco), sizeof endereco) != 0 || ::listen(fd, 16) != 0)
        return std::unexpected(local(errno));
    socklen_t tamanho = sizeof endereco;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&endereco), &tamanho) != 0) return std::unexpected(local(errno));
    ouvinte.porta_ = ntohs(endereco.sin_port);
    return ouvinte;
}

// The source is left with -1, so its destructor does not close the descriptor it handed over.
OuvinteRetorno::OuvinteRetorno(OuvinteRetorno&& outro) noexcept
    : fd_(std::exchange(outro.fd_, -1)), porta_(outro.porta_) {}

OuvinteRetorno::~OuvinteRetorno() { fechar(); }

void OuvinteRetorno::fechar() {
    // fd_ is cleared before closing, so a second call or the destructor does nothing.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

// Serves one connection at a time. A code ends the loop with that code; a refusal, the deadline
// prazo or a cancellation ends it with an error; every other outcome answers with a page and waits
// for the next connection. At most TAMANHO_CABECA bytes of each head are read into one reused
// buffer.
std::expected<std::string, ErroOAuth> OuvinteRetorno::escutar(std::string_view estado, Relogio::time_point prazo,
                                                              const std::function<bool()>& cancelado,
                                                              std::chrono::milliseconds limite_cabeca) {
    // The listener was already closed or moved from.
    if (fd_ < 0) return std::unexpected(local(EBADF));
    std::vector<char> buffer(TAMANHO_CABECA);
    for (;;) {
        switch (esperar(fd_, POLLIN, prazo, cancelado)) {
            case Espera::cancelado: return std::unexpected(ErroOAuth{erro_oauth::Cancelado{}});
            case Espera::prazo: return std::unexpected(ErroOAuth{erro_oauth::TempoEsgotado{}});
            case Espera::pronto: break;
        }
        // The peer's address is not needed, so no buffer is passed for it.
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0) {
            const int erro = errno;
            if (!falha_passageira(erro)) return std::unexpected(local(erro));
            if (falta_recurso(erro)) {
                // The pause is capped at prazo; when the deadline is reached here, the loop simply
                // continues and the next esperar reports prazo.
                if (esperar(-1, 0, std::min(prazo, Relogio::now() + PAUSA_SEM_RECURSOS), cancelado) ==
                    Espera::cancelado)
                    return std::unexpected(ErroOAuth{erro_oauth::Cancelado{}});
            }
            continue;
        }
        Descritor conexao(c);

        // One deadline for the whole head, never past the sign-in's own limit.
        const auto ate = std::min(prazo, Relogio::now() + limite_cabeca);
        std::size_t cheio = 0;
        while (cheio < buffer.size()) {
            const Espera e = esperar(c, POLLIN, ate, cancelado);
            if (e == Espera::cancelado) return std::unexpected(ErroOAuth{erro_oauth::Cancelado{}});
            // When only the head's own limit has passed, the request is decided from whatever has
            // arrived, so a slow client holds the listener for at most limite_cabeca. When prazo
            // itself has passed, the sign-in ends.
            if (e == Espera::prazo) {
                if (Relogio::now() >= prazo) return std::unexpected(ErroOAuth{erro_oauth::TempoEsgotado{}});
                break;
            }
            const ssize_t n = ::recv(c, buffer.data() + cheio, buffer.size() - cheio, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            // End of stream or a real error: the request is decided from what has arrived so far.
            if (n <= 0) break;
            cheio += static_cast<std::size_t>(n);
            // Reading stops at the blank line that ends the head; a head that fills the buffer
            // without one is decided truncated, and only its first line matters anyway.
            if (std::string_view(buffer.data(), cheio).find("\r\n\r\n") != std::string_view::npos) break;
        }

        DecisaoRetorno decisao = decidir_retorno(std::string_view(buffer.data(), cheio), estado);
        // The answer gets a fresh deadline counted from now, still capped at prazo.
        enviar_tudo(c, resposta_retorno(decisao.status, decisao.mensagem),
                    std::min(prazo, Relogio::now() + limite_cabeca), cancelado);
        ::shutdown(c, SHUT_WR);
        switch (decisao.fim) {
            case DecisaoRetorno::Fim::codigo: return std::move(decisao.codigo);
            case DecisaoRetorno::Fim::negado: return std::unexpected(ErroOAuth{erro_oauth::Negado{}});
            case DecisaoRetorno::Fim::continuar: break;
        }
    }
}

}  // namespace korvane
