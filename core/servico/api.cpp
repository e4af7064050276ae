// Request pipeline of the service client over the shared HTTP transport: building the client,
// one exchange, the token refresh rule, reading the answer envelope, the generic request and
// the folder view's path rule, the service's errors, and the fetch of its API description.
#include "korvane/servico/api.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include <curl/curl.h>
#include <unicode/utf8.h>

#include "api_interno.hpp"
#include "korvane/http/transporte.hpp"
#include "korvane/texto/texto.hpp"

#ifndef KORVANE_SERVICO
#error "KORVANE_SERVICO must name the service origin"
#endif
#ifndef KORVANE_VERSAO
#error "KORVANE_VERSAO must name the program version"
#endif

namespace korvane {

namespace detalhe {

// The transport of one client, shared by its copies, and the base path every request must
// stay under.
class ClienteHttp {
public:
    // Both members are fixed at construction. Copies of a ClienteApi hold this object through one
    // shared_ptr, so they share one transport and one base path.
    ClienteHttp(std::string caminho_base, std::chrono::milliseconds limite)
        : caminho_base_(std::move(caminho_base)), transporte_(configuracao(limite)) {}
    const std::string& caminho_base() const { return caminho_base_; }
    http::Transporte& transporte() { return transporte_; }

private:
    // A proxy from the environment is used only under TLS, where it cannot read the
    // credential (the transport's default); a plain-http origin is always reached directly.
    static http::Configuracao configuracao(std::chrono::milliseconds limite) {
        // Every field other than limite and guardados keeps its default-constructed value, which
        // includes the proxy behaviour described above.
        http::Configuracao c;
        c.limite = limite;
        c.guardados = 8;
        return c;
    }
    const std::string caminho_base_;
    http::Transporte transporte_;
};

// The credential; the lock is held only to copy or replace the text.
class CelulaToken {
public:
    explicit CelulaToken(std::string valor) : valor_(std::move(valor)) {}
    // Many readers can copy at the same time. The caller gets its own string, so a later trocar
    // never changes it. enviar_requisicao relies on this to compare the token it sent with the
    // current one.
    std::string copiar() const {
        std::shared_lock trava(mutex_);
        return valor_;
    }
    // The swap moves the old text into the parameter. The parameter is destroyed after the lock is
    // released, so only a pointer exchange happens while writers are excluded.
    void trocar(std::string novo) {
        std::unique_lock trava(mutex_);
        valor_.swap(novo);
    }

private:
    mutable std::shared_mutex mutex_;
    std::string valor_;
};

// One holder at a time, waiters served in arrival order (ticket lock).
class TravaJusta {
public:
    // Each caller takes the next ticket under the mutex, then sleeps until atendida_ reaches that
    // ticket. Example: callers holding tickets 0, 1 and 2 enter in exactly that order, whatever
    // order the wakeups come in.
    void lock() {
        std::unique_lock trava(mutex_);
        const std::uint64_t minha = proxima_++;
        cv_.wait(trava, [&] { return atendida_ == minha; });
    }
    // The counter is raised under the mutex and the notification is sent after the lock is
    // released. notify_all is needed because each waiter waits for a different ticket. A single
    // wakeup could reach a caller whose turn has not come, and it would go back to sleep while the
    // right one never wakes.
    void unlock() {
        {
            std::lock_guard trava(mutex_);
            ++atendida_;
        }
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::uint64_t proxima_ = 0;
    std::uint64_t atendida_ = 0;
};

}  // namespace detalhe

namespace {

using erro_api::Rede;

// This text is shown when an error body has no string member "message".
constexpr std::string_view SEM_MENSAGEM = "erro sem mensagem";
// Bytes enough for LIMITE_TEXTO_DE_FORA characters and one more, so that a text cut at this
// length still reads as longer than what is shown.
constexpr std::size_t BYTES_DE_FORA = 4 * LIMITE_TEXTO_DE_FORA + 4;

// Every local or transport failure in this file is reported through this Rede alternative, not
// only network faults.
ErroApi rede(std::string descricao) { return ErroApi{Rede{std::move(descricao)}}; }

// ASCII controls, DEL and the C1 controls (U+0080 to U+009F, written C2 80 to C2 9F).
bool tem_controle(std::string_view texto) {
    // The scan works on bytes, so it needs no UTF-8 decoding.
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const auto c = static_cast<unsigned char>(texto[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // A C1 control is a two-byte sequence. A lone 0xC2 at the very end has no second byte to
        // test and passes. Example: "a\xC2\x85" returns true at i = 1.
        if (c == 0xC2 && i + 1 < texto.size()) {
            const auto d = static_cast<unsigned char>(texto[i + 1]);
            if (d >= 0x80 && d <= 0x9F) return true;
        }
    }
    return false;
}

// Only ASCII digits and letters are accepted, with no dependence on the locale.
bool hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A request path: "/" then segments of printable ASCII without blanks, "\", "?" or "#";
// "%" only as a well-formed escape, never of ".", "/" or "\"; no "." or ".." segment.
bool rota_segura(std::string_view rota) {
    // The empty route and any relative route are refused before splitting.
    if (rota.empty() || rota.front() != '/') return false;
    std::size_t inicio = 1;
    // The loop runs while inicio <= size, so a trailing "/" yields one last empty segment. That
    // segment passes, and so do the empty segments of "//". After the last segment, fim is size,
    // inicio becomes size + 1, and the loop ends.
    while (inicio <= rota.size()) {
        std::size_t fim = rota.find('/', inicio);
        if (fim == std::string_view::npos) fim = rota.size();
        const std::string_view segmento = rota.substr(inicio, fim - inicio);
        // Only the literal dot segments are tested here. Their escaped forms are refused below,
        // because every "%2E" is refused, so "%2E%2E" cannot stand in for "..".
        if (segmento == "." || segmento == "..") return false;
        for (std::size_t i = 0; i < segmento.size(); ++i) {
            const char c = segmento[i];
            const auto u = static_cast<unsigned char>(c);
            if (u <= 0x20 || u >= 0x7F || c == '\\' || c == '?' || c == '#') return false;
            if (c == '%') {
                // Both hex digits must exist inside the segment. Example: for the segment "%4", i
                // = 0 gives 2 >= 2, so it is refused.
                if (i + 2 >= segmento.size()) return false;
                if (!hex(segmento[i + 1]) || !hex(segmento[i + 2])) return false;
                // The digits are upper-cased so that "%2e" and "%2E" are refused alike.
                const char a = static_cast<char>(std::toupper(static_cast<unsigned char>(segmento[i + 1])));
                const char b = static_cast<char>(std::toupper(static_cast<unsigned char>(segmento[i + 2])));
                if (a == '2' && (b == 'E' || b == 'F')) return false;  // "." and "/"
                if (a == '5' && b == 'C') return false;                 // "\"
                // This skips the two digits already checked, so they are not read again as plain
                // characters.
                i += 2;
            }
        }
        inicio = fim + 1;
    }
    return true;
}

// Pairs are appended in the order of consulta, each side form-encoded. Example: ("q", "a b") and
// ("n", "1") add "?q=a+b&n=1".
void acrescentar_consulta(std::string& url, const ParesConsulta& consulta) {
    if (consulta.empty()) return;
    // A URL that already carries a query is continued with "&" instead of opening a second "?".
    url.push_back(url.find('?') == std::string::npos ? '?' : '&');
    bool primeiro = true;
    for (const auto& [chave, valor] : consulta) {
        if (!primeiro) url.push_back('&');
        primeiro = false;
        codificar_formulario(url, chave);
        url.push_back('=');
        codificar_formulario(url, valor);
    }
}

// The bytes as UTF-8, each ill-formed sequence replaced by U+FFFD.
std::string utf8_valido(std::string texto) {
    // The first pass only validates. It skips ASCII bytes one at a time and leaves at the first
    // ill-formed sequence, so valid input is returned without a copy.
    const auto* p = reinterpret_cast<const uint8_t*>(texto.data());
    const auto n = static_cast<int32_t>(texto.size());
    int32_t i = 0;
    bool valido = true;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        // U8_NEXT advances i past the sequence it reads and sets c negative when that sequence is
        // ill-formed.
        U8_NEXT(p, i, n, c);
        if (c < 0) {
            valido = false;
            break;
        }
    }
    if (valido) return texto;
    std::string saida;
    // The 16 extra bytes leave room for replacements, which are three bytes each and can be longer
    // than the bytes they replace.
    saida.reserve(texto.size() + 16);
    i = 0;
    while (i < n) {
        const int32_t antes = i;
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c < 0) {
            // Each ill-formed sequence, as far as U8_NEXT consumed it, becomes one U+FFFD.
            // Example: "a\xFFb" becomes "a\xEF\xBF\xBDb".
            saida += "\xEF\xBF\xBD";
        } else {
            saida.append(texto, static_cast<std::size_t>(antes), static_cast<std::size_t>(i - antes));
        }
    }
    return saida;
}

// JSON of an answer body; anything that is not one JSON value counts as null.
Json json_ou_nulo(std::string corpo) {
    // The body is made valid UTF-8 before parsing. A null Json then makes every is_object test in
    // the callers fail, with no separate error path.
    auto valor = analisar_json(utf8_valido(std::move(corpo)));
    if (!valor) return Json();
    return std::move(*valor);
}

const char* nome_metodo(Metodo metodo) {
    switch (metodo) {
        case Metodo::GET: return "GET";
        case Metodo::POST: return "POST";
        case Metodo::PATCH: return "PATCH";
        case Metodo::DELETE: return "DELETE";
    }
    // This is reached only for a value outside the four enumerators.
    return "GET";
}

// Where the transfer stopped on purpose.
enum class Parada : std::uint8_t { nenhuma, anunciado_maior, excedido };

// The answer's body, up to a limit that depends on its status: a 2xx answer has the caller's
// limit (and may be refused at once when it announces more), any other LIMITE_RESPOSTA.
class Coleta : public http::Receptor {
public:
    // This field applies only to 2xx answers. With the defaults, a 2xx answer has the same
    // LIMITE_RESPOSTA as any other status.
    std::uint64_t maximo_sucesso = LIMITE_RESPOSTA;
    bool recusar_anunciado = false;
    // The status stays 0 until cabeca runs, and 0 is not a success.
    long status = 0;
    Parada parada = Parada::nenhuma;
    std::string texto;

    bool sucesso() const { return status >= 200 && status <= 299; }
    // The limit depends on the status, so it is only meaningful once cabeca has stored the status.
    std::uint64_t maximo() const { return sucesso() ? maximo_sucesso : LIMITE_RESPOSTA; }

    // A 2xx answer whose announced length is over the limit ends the transfer before the body
    // is read.
    bool cabeca(const http::Andamento& andamento) override {
        // The status is recorded first, so the limit checks below and in corpo use it.
        status = andamento.status();
        const auto anunciado = andamento.tamanho_anunciado();
        // An answer with no announced length is bounded only piece by piece in corpo.
        if (!anunciado) return true;
        if (sucesso() && recusar_anunciado && *anunciado > maximo_sucesso) {
            parada = Parada::anunciado_maior;
            return false;
        }
        // One allocation for the whole body when its length is known and acceptable.
        if (*anunciado <= maximo()) texto.reserve(static_cast<std::size_t>(*anunciado));
        return true;
    }

    bool corpo(std::string_view pedaco, const http::Andamento&) override {
        // The check runs before appending, so texto never exceeds maximo(). Example: with a limit
        // of 100 and 90 bytes held, a 20-byte piece stops the transfer and texto stays at 90
        // bytes.
        if (texto.size() + pedaco.size() > maximo()) {
            parada = Parada::excedido;
            return false;
        }
        texto.append(pedaco);
        return true;
    }
};

class Url {
public:
    // curl_url can return null. Every user checks get() before setting a URL, and caminho tests it
    // too.
    Url() : u_(curl_url()) {}
    // Copying is deleted so that no two objects ever call curl_url_cleanup on the same handle.
    Url(const Url&) = delete;
    Url& operator=(const Url&) = delete;
    ~Url() { curl_url_cleanup(u_); }
    CURLU* get() const { return u_; }
    // The path after parsing (dot segments resolved), or none.
    std::optional<std::string> caminho() const {
        // curl_url_get allocates the returned text. It is copied into a std::string and then
        // released with curl_free.
        char* parte = nullptr;
        if (!u_ || curl_url_get(u_, CURLUPART_PATH, &parte, 0) != CURLUE_OK) return std::nullopt;
        std::string texto(parte);
        curl_free(parte);
        return texto;
    }

private:
    CURLU* u_;
};

// Used both for an oversized 2xx answer without a caller-chosen error and for an oversized error
// body.
ErroApi resposta_grande_demais() { return rede("resposta grande demais"); }

}  // namespace

// The letters, the digits and "*", "-", ".", "_" are kept as they are. A space becomes "+", and
// every other byte becomes "%" followed by two upper-case hex digits. Example: "a b/ç" becomes
// "a+b%2F%C3%A7".
void codificar_formulario(std::string& saida, std::string_view texto) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (const char c : texto) {
        const auto u = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            saida.push_back(c);
        } else if (c == ' ') {
            saida.push_back('+');
        } else {
            saida.push_back('%');
            // The high nibble is written first, then the low nibble.
            saida.push_back(HEX[u >> 4]);
            saida.push_back(HEX[u & 0x0F]);
        }
    }
}

// ---- errors -----------------------------------------------------------------------------

std::uint64_t segundos_retry_after(std::optional<std::string_view> valor) {
    // 60 seconds is the answer for a missing, empty or unusable header.
    constexpr std::uint64_t PADRAO = 60;
    if (!valor) return PADRAO;
    std::string_view texto = *valor;
    // One leading "+" is accepted and dropped.
    if (texto.starts_with('+')) texto.remove_prefix(1);
    if (texto.empty()) return PADRAO;
    // Only digits are accepted, so the date form of the header falls back to the default.
    // Examples: "120" gives 120, "+5" gives 5, and a date gives 60.
    for (const char c : texto)
        if (c < '0' || c > '9') return PADRAO;
    std::uint64_t segundos = 0;
    // A value too large for 64 bits makes from_chars report an error, which also gives the
    // default.
    const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), segundos);
    // The largest 64-bit value means as little as any number past it.
    if (erro != std::errc() || fim != texto.data() + texto.size() ||
        segundos == std::numeric_limits<std::uint64_t>::max())
        return PADRAO;
    return segundos;
}

ErroApi ler_erro_api(std::uint16_t status, const Json& corpo, std::uint64_t segundos) {
    // The returned pointer points into corpo and stays valid only while corpo lives.
    auto texto_membro = [&](const char* nome) -> const std::string* {
        if (!corpo.is_object()) return nullptr;
        const auto it = corpo.find(nome);
        if (it == corpo.end() || !it->is_string()) return nullptr;
        return it->get_ptr<const std::string*>();
    };
    // The service's own words are shown as texto_de_fora gives them: bounded, no control
    // character, whatever the answer held.
    const std::string* mensagem_corpo = texto_membro("message");
    std::string mensagem = mensagem_corpo ? texto_de_fora(*mensagem_corpo) : std::string(SEM_MENSAGEM);

    // The switch maps each status with its own meaning to one alternative. Every other status,
    // including 400, 3xx and 5xx, becomes Servidor with its number.
    switch (status) {
        case 401: return ErroApi{erro_api::ChaveInvalida{}};
        case 403: {
            const std::string* permissao = texto_membro("permissao_necessaria");
            return ErroApi{erro_api::SemPermissao{
                std::move(mensagem), permissao ? std::optional<std::string>(*permissao) : std::nullopt}};
        }
        case 404: return ErroApi{erro_api::NaoEncontrado{std::move(mensagem)}};
        case 422: {
            // For 422, every string in each array under "errors" is joined with single spaces.
            // Entries that are not arrays or strings are skipped.
            std::string juntas;
            bool algum = false;
            if (corpo.is_object()) {
                const auto erros = corpo.find("errors");
                if (erros != corpo.end() && erros->is_object()) {
                    for (const auto& [nome, lista] : erros->items()) {
                        (void)nome;
                        if (!lista.is_array()) continue;
                        for (const auto& item : lista) {
                            if (!item.is_string()) continue;
                            // No more is kept than texto_de_fora can show.
                            if (juntas.size() < BYTES_DE_FORA) {
                                if (algum) juntas.push_back(' ');
                                // Only the bytes still free below BYTES_DE_FORA are appended. Once
                                // the cap is reached, later items add nothing but still set algum.
                                juntas.append(item.get_ref<const std::string&>(), 0, BYTES_DE_FORA - juntas.size());
                            }
                            algum = true;
                        }
                    }
                }
            }
            // The joined errors are used when at least one string was found. Otherwise the general
            // message is used.
            return ErroApi{erro_api::Invalido{algum ? texto_de_fora(juntas) : std::move(mensagem)}};
        }
        // The wait comes from Retry-After as read by segundos_retry_after.
        case 429: return ErroApi{erro_api::MuitasChamadas{segundos}};
        default: return ErroApi{erro_api::Servidor{status, std::move(mensagem)}};
    }
}

// Appends the decimal form of the status.
void exibir_status_http(std::uint16_t status, std::string& saida) { saida += std::to_string(status); }

// The visitor has one overload per alternative, so std::visit does not compile if an alternative
// has no overload.
std::string exibir_erro_api(const ErroApi& erro) {
    struct Exibir {
        std::string operator()(const erro_api::ChaveInvalida&) const {
            return "chave inválida, vencida ou revogada: crie uma nova em Perfil → Chaves de API";
        }
        std::string operator()(const erro_api::SemPermissao& e) const { return e.mensagem; }
        std::string operator()(const erro_api::NaoEncontrado& e) const { return e.mensagem; }
        std::string operator()(const erro_api::Invalido& e) const { return e.mensagem; }
        std::string operator()(const erro_api::MuitasChamadas& e) const {
            return "muitas chamadas seguidas; tente de novo em " + std::to_string(e.segundos) + " s";
        }
        std::string operator()(const erro_api::Servidor& e) const {
            std::string texto = "erro ";
            exibir_status_http(e.status, texto);
            texto += " do servidor: ";
            texto += e.mensagem;
            return texto;
        }
        std::string operator()(const erro_api::Rede& e) const { return "sem conexão com o Korvane: " + e.descricao; }
    };
    return std::visit(Exibir{}, erro.valor);
}

// ---- building a client ------------------------------------------------------------------

ClienteApi criar_cliente_api(std::string token) { return criar_cliente_api(std::move(token), KORVANE_SERVICO); }

// Builds the base URL from the origin with its trailing slashes removed and "/api/v1" appended, so
// an origin with or without a final "/" gives the same base.
ClienteApi criar_cliente_api(std::string token, std::string_view origem, std::chrono::milliseconds limite) {
    // The HTTP layer is started before any transport is built.
    http::iniciar();
    while (origem.ends_with('/')) origem.remove_suffix(1);
    std::string base(origem);
    base += "/api/v1";
    while (base.ends_with('/')) base.pop_back();

    // The base path every request must stay under; an origin that does not parse leaves it
    // empty and every request then fails to build.
    std::string caminho_base;
    // curl parses the base once, and the path it reports is the prefix that executar_requisicao
    // requires of every parsed request path.
    Url url;
    if (url.get() && curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) == CURLUE_OK) {
        if (auto caminho = url.caminho()) caminho_base = std::move(*caminho);
    }

    // The transport, the token, the refresh lock and the refresh function are held through
    // shared_ptr. Copies of a client therefore see one another's token refreshes and wait on the
    // same lock.
    ClienteApi cliente;
    cliente.base_ = std::move(base);
    cliente.cliente_ = std::make_shared<detalhe::ClienteHttp>(std::move(caminho_base), limite);
    cliente.token_ = std::make_shared<detalhe::CelulaToken>(std::move(token));
    cliente.trava_renovacao_ = std::make_shared<detalhe::TravaJusta>();
    return cliente;
}

// An empty function clears renovar_, which turns off the retry after a 401. It is stored const and
// shared by copies.
ClienteApi com_renovacao(ClienteApi cliente, Renovar renovar) {
    cliente.renovar_ = renovar ? std::make_shared<const Renovar>(std::move(renovar)) : nullptr;
    return cliente;
}

// ---- one exchange -----------------------------------------------------------------------

ResultadoApi<RespostaHttp> ClienteApi::executar_requisicao(const Requisicao& requisicao, const std::string& token,
                                                           const LeituraCorpo& leitura) const try {
    // A control character in a header value could end the header and start another: such a
    // credential never leaves.
    if (tem_controle(token)) return std::unexpected(rede("a credencial tem um caractere de controle"));
    // The path is empty only when the origin did not parse at construction.
    const std::string& caminho_base = cliente_->caminho_base();
    if (caminho_base.empty() || !rota_segura(requisicao.rota))
        return std::unexpected(rede("caminho de requisição recusado"));

    // The URL is the base, then the checked route, then the encoded query.
    std::string texto_url = base_;
    texto_url += requisicao.rota;
    acrescentar_consulta(texto_url, requisicao.consulta);
    Url url;
    if (!url.get() || curl_url_set(url.get(), CURLUPART_URL, texto_url.c_str(), 0) != CURLUE_OK)
        return std::unexpected(rede("endereço inválido"));
    // The parsed path, with dot segments resolved, must be the base path followed by "/". Example:
    // with "/api/v1", the path "/api/v1/x" passes, while "/api/v1" alone and "/api/v10/x" are
    // refused.
    const auto caminho = url.caminho();
    if (!caminho || !caminho->starts_with(caminho_base) || caminho->size() <= caminho_base.size() ||
        (*caminho)[caminho_base.size()] != '/')
        return std::unexpected(rede("caminho de requisição recusado"));

    // Each exchange opens its own Transferencia on the shared transport.
    http::Transferencia transferencia(cliente_->transporte());
    if (!transferencia.pronta()) return std::unexpected(rede("cliente http"));

    Coleta coleta;
    // The caller's limit and its choice of error for an announced oversize go into the collector
    // before the transfer starts.
    coleta.maximo_sucesso = leitura.maximo;
    coleta.recusar_anunciado = leitura.se_anunciado_maior.has_value();

    http::Cabecalhos cabecalhos;
    // The token can sit in a header line only because the control-character check above has
    // already passed.
    bool ok = cabecalhos.acrescentar("Authorization: Bearer " + token) &&
              cabecalhos.acrescentar("Accept: application/json");

    // Kept alive until the transfer ends.
    std::string corpo_envio;
    struct Montar {
        std::string& corpo;
        http::Cabecalhos& cabecalhos;
        // The empty value, like "Accept:" in obter_openapi, keeps the transport from sending a
        // Content-Type of its own.
        bool operator()(const corpo::Nenhum&) const { return cabecalhos.acrescentar("Content-Type:"); }
        bool operator()(const Json& valor) const {
            corpo = escrever_valor_json(valor);
            return cabecalhos.acrescentar("Content-Type: application/json");
        }
        bool operator()(const corpo::Arquivo& arquivo) const {
            auto multipart = montar_multipart(arquivo.nome, std::span<const std::uint8_t>(arquivo.bytes),
                                              std::span<const CampoTexto>(arquivo.campos));
            corpo = std::move(multipart.corpo);
            return cabecalhos.acrescentar("Content-Type: " + multipart.content_type);
        }
    };
    // The body is built only if both headers were added.
    ok = ok && std::visit(Montar{corpo_envio, cabecalhos}, requisicao.corpo);
    if (!ok) return std::unexpected(rede("cliente http"));

    http::Pedido pedido{.url = std::move(texto_url), .metodo = nome_metodo(requisicao.metodo), .cabecalhos = &cabecalhos};
    const bool tem_corpo = !std::holds_alternative<corpo::Nenhum>(requisicao.corpo);
    // POST and PATCH always carry a body, which is empty when the request has none.
    if (tem_corpo || requisicao.metodo == Metodo::POST || requisicao.metodo == Metodo::PATCH)
        pedido.corpo = corpo_envio;

    const http::Resultado resultado = transferencia.executar(pedido, coleta);
    // montado is false when the transfer could not be set up, as opposed to failing while running.
    if (!resultado.montado) return std::unexpected(rede("cliente http"));
    if (!resultado.ok()) {
        // An announced oversize returns the caller's own error. An oversize found while reading
        // returns the caller's se_maior only on 2xx, and the generic error otherwise.
        if (coleta.parada == Parada::anunciado_maior) return std::unexpected(*leitura.se_anunciado_maior);
        if (coleta.parada == Parada::excedido) {
            if (coleta.sucesso() && leitura.se_maior) return std::unexpected(*leitura.se_maior);
            return std::unexpected(resposta_grande_demais());
        }
        return std::unexpected(rede(std::string(resultado.erro)));
    }
    // The status is checked to fit before it is narrowed to 16 bits.
    if (coleta.status < 0 || coleta.status > 65535) return std::unexpected(rede("status http inválido"));
    const auto status = static_cast<std::uint16_t>(coleta.status);
    // A 2xx body is returned as raw text. Envelope parsing happens in ler_envelope.
    if (coleta.sucesso()) return RespostaHttp{status, std::move(coleta.texto)};

    // Retry-After is read for every error status but only used by the 429 case.
    const auto retry_after = transferencia.cabecalho("Retry-After");
    const std::uint64_t segundos =
        segundos_retry_after(retry_after ? std::optional<std::string_view>(*retry_after) : std::nullopt);
    return std::unexpected(ler_erro_api(status, json_ou_nulo(std::move(coleta.texto)), segundos));
} catch (const std::exception&) {
    return std::unexpected(rede("falha interna do cliente http"));
}

// ---- sending with the refresh rule ------------------------------------------------------

ResultadoApi<RespostaHttp> ClienteApi::enviar_requisicao(const Requisicao& requisicao) const {
    // A default LeituraCorpo applies the standard limits and no caller-chosen errors.
    return enviar_requisicao(requisicao, LeituraCorpo{});
}

ResultadoApi<RespostaHttp> ClienteApi::enviar_requisicao(const Requisicao& requisicao,
                                                         const LeituraCorpo& leitura) const {
    // The token is copied before sending. Comparing this copy later tells whether another request
    // has already replaced it.
    const std::string primeiro = token_->copiar();
    auto resultado = executar_requisicao(requisicao, primeiro, leitura);
    // Only a 401 answer, and only when a refresh function exists, leads to a refresh. Every other
    // result is returned as it is.
    if (resultado || !resultado.error().eh<erro_api::ChaveInvalida>() || !renovar_) return resultado;

    // Requests rejected at the same time queue in arrival order. The first one refreshes, and the
    // others find a changed token and skip the refresh. The lock stays held through the retry
    // below.
    std::lock_guard trava(*trava_renovacao_);
    std::string atual = token_->copiar();
    if (atual == primeiro) {
        // The rejected token is still the client's own: refresh it.
        std::optional<std::string> novo;
        try {
            // An error reported by the refresh function is returned unchanged.
            Renovacao renovacao = (*renovar_)();
            if (renovacao.erro) return std::unexpected(std::move(*renovacao.erro));
            novo = std::move(renovacao.token);
        } catch (...) {
            // An exception from the refresh counts the same as a refresh that produced no token.
            novo.reset();
        }
        // A token that could never be sent counts as a failed refresh: storing it would
        // fail every later request of every copy without another chance to refresh.
        if (!novo || tem_controle(*novo)) return std::unexpected(ErroApi{erro_api::ChaveInvalida{}});
        token_->trocar(*novo);
        atual = std::move(*novo);
    }
    // Another request refreshed meanwhile, or this one just did: repeat once.
    return executar_requisicao(requisicao, atual, leitura);
}

// ---- reading the envelope ---------------------------------------------------------------

ErroApi ClienteApi::resposta_inesperada(std::uint16_t status, const ErroLeitura& erro) {
    // The mismatch is named by the kind of value found, never by the value the service sent.
    return ErroApi{erro_api::Servidor{status, "resposta inesperada: " + erro.texto_sem_valor()}};
}

// Errors from sending are passed through unchanged. Only a successful answer is read as an
// envelope.
ResultadoApi<Envelope> ClienteApi::ler_envelope(const Requisicao& requisicao) const {
    auto resposta = enviar_requisicao(requisicao);
    if (!resposta) return std::unexpected(std::move(resposta.error()));
    try {
        // A body that is not JSON becomes null. In that case dados keeps its default value, and
        // meta is read from null.
        Json valor = json_ou_nulo(std::move(resposta->corpo));
        Envelope envelope;
        envelope.status = resposta->status;
        envelope.meta = ler_meta_resposta(valor);
        if (valor.is_object()) {
            // "data" is taken only from an object body. Its absence is not an error.
            const auto it = valor.find("data");
            if (it != valor.end()) envelope.dados = std::move(*it);
        }
        return envelope;
    } catch (const std::exception&) {
        return std::unexpected(rede("falha interna ao ler a resposta"));
    }
}

// The envelope is still read, so a failure while reading it is returned even though dados is
// dropped.
ResultadoApi<void> ClienteApi::enviar_ignorando_dados(const Requisicao& requisicao) const {
    auto envelope = ler_envelope(requisicao);
    if (!envelope) return std::unexpected(std::move(envelope.error()));
    return {};
}

ResultadoApi<ComMeta<Json>> ClienteApi::requisicao_bruta(Metodo metodo, std::string_view rota,
                                                         const ParesConsulta& consulta,
                                                         const std::optional<Json>& corpo) const {
    // The JSON body replaces corpo::Nenhum only when one is given. The route is checked later only
    // by rota_segura and the base-path test.
    Requisicao requisicao{metodo, std::string(rota), consulta, corpo::Nenhum{}};
    if (corpo) requisicao.corpo = *corpo;
    auto envelope = ler_envelope(requisicao);
    if (!envelope) return std::unexpected(std::move(envelope.error()));
    return ComMeta<Json>{std::move(envelope->dados), envelope->meta};
}

// The match is exact and case-sensitive, so "get" is refused.
std::optional<Metodo> ler_metodo(std::string_view texto) {
    if (texto == "GET") return Metodo::GET;
    if (texto == "POST") return Metodo::POST;
    if (texto == "PATCH") return Metodo::PATCH;
    if (texto == "DELETE") return Metodo::DELETE;
    return std::nullopt;
}

// The first entry of PREFIXOS_PERMITIDOS that the path starts with is used, so the order of that
// list decides between overlapping prefixes.
bool caminho_permitido(std::string_view caminho) {
    const auto prefixo = std::find_if(PREFIXOS_PERMITIDOS.begin(), PREFIXOS_PERMITIDOS.end(),
                                      [&](std::string_view p) { return caminho.starts_with(p); });
    if (prefixo == PREFIXOS_PERMITIDOS.end()) return false;
    std::string_view resto = caminho.substr(prefixo->size());
    if (resto.empty()) return true;
    const bool de_pacote = *prefixo == "/pacotes";
    for (bool primeiro = true; !resto.empty(); primeiro = false) {
        // Whatever follows the prefix must be empty or a series of "/segment" parts. Example:
        // "/pacotesX" is refused because the rest does not start with "/".
        if (resto.front() != '/') return false;
        resto.remove_prefix(1);
        const std::string_view segmento = resto.substr(0, resto.find('/'));
        resto.remove_prefix(segmento.size());
        // A segment passes as a simple part, or, directly after "/pacotes" only, as a valid
        // package identifier.
        if (!api_interno::parte_simples(segmento) &&
            !(de_pacote && primeiro && validar_identificador_pacote(segmento)))
            return false;
    }
    return true;
}

ResultadoApi<ComMeta<Json>> ClienteApi::requisicao_bruta(std::string_view metodo, std::string_view rota,
                                                         const ParesConsulta& consulta,
                                                         const std::optional<Json>& corpo) const {
    // Both checks run before anything is sent. Each failure is an Invalido error with a fixed
    // text.
    const auto lido = ler_metodo(metodo);
    if (!lido) return std::unexpected(ErroApi{erro_api::Invalido{std::string(TEXTO_METODO_INVALIDO)}});
    if (!caminho_permitido(rota)) return std::unexpected(ErroApi{erro_api::Invalido{std::string(TEXTO_CAMINHO_INVALIDO)}});
    return requisicao_bruta(*lido, rota, consulta, corpo);
}

// ---- the service's API description ------------------------------------------------------

ResultadoApi<Json> ClienteApi::obter_openapi() const try {
    // The transfer goes through the same shared transport as every other request.
    http::Transferencia transferencia(cliente_->transporte());
    if (!transferencia.pronta()) return std::unexpected(rede("cliente http"));
    // No credential and no Accept header: curl would send "Accept: */*" by default.
    http::Cabecalhos cabecalhos;
    if (!cabecalhos.acrescentar("Accept:")) return std::unexpected(rede("cliente http"));
    // A default collector sets no caller limit and no early refusal, so excedido is the only stop
    // that can occur here.
    Coleta coleta;
    const http::Resultado resultado =
        transferencia.executar(http::Pedido{.url = base_ + "/openapi.json", .cabecalhos = &cabecalhos}, coleta);
    if (!resultado.montado) return std::unexpected(rede("cliente http"));
    if (!resultado.ok()) {
        if (coleta.parada == Parada::excedido) return std::unexpected(resposta_grande_demais());
        return std::unexpected(rede(std::string(resultado.erro)));
    }
    // The whole answer, made valid UTF-8 first, must parse as one JSON value.
    auto valor = analisar_json(utf8_valido(std::move(coleta.texto)));
    if (!valor) return std::unexpected(rede("a descrição da API não é JSON"));
    return std::move(*valor);
} catch (const std::exception&) {
    return std::unexpected(rede("falha interna do cliente http"));
}

}  // namespace korvane
