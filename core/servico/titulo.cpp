// The page-title fetch: the start of a page over the shared HTTP transport (redirects followed
// here, by permitir_redirecionamento, each hop within what is left of one time limit), its title
// read with bounded regular expressions, and the checks of the addresses that users type.
#include "korvane/servico/titulo.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <curl/curl.h>
#include <pcre2.h>
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "korvane/http/transporte.hpp"
#include "korvane/texto/texto.hpp"

namespace korvane {

namespace {

// ---- text helpers --------------------------------------------------------------------------

// The bytes as UTF-8 text, each ill-formed sequence (maximal subpart) replaced by U+FFFD.
std::string utf8_com_substituicao(std::string_view bytes) {
    std::string saida;
    saida.reserve(bytes.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto n = static_cast<std::int32_t>(bytes.size());
    std::int32_t i = 0;
    while (i < n) {
        const std::int32_t inicio = i;
        UChar32 c = 0;
        U8_NEXT(s, i, n, c);
        if (c < 0) {
            saida += "\xEF\xBF\xBD";
        } else {
            saida.append(bytes.substr(static_cast<std::size_t>(inicio), static_cast<std::size_t>(i - inicio)));
        }
    }
    return saida;
}

void acrescentar_caractere(std::string& saida, UChar32 c) {
    std::array<std::uint8_t, 4> buf{};
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(buf.data(), n, c);
    saida.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
}

bool eh_espaco(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// Runs of white space become one blank; none is left at either end.
std::string juntar_palavras(std::string_view texto) {
    std::string saida;
    saida.reserve(texto.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(texto.data());
    const auto n = static_cast<std::int32_t>(texto.size());
    bool espaco_pendente = false;
    for (std::int32_t i = 0; i < n;) {
        const std::int32_t inicio = i;
        UChar32 c = 0;
        U8_NEXT(s, i, n, c);
        if (eh_espaco(c)) {
            espaco_pendente = true;
            continue;
        }
        if (espaco_pendente && !saida.empty()) {
            saida += ' ';
        }
        espaco_pendente = false;
        saida.append(texto.substr(static_cast<std::size_t>(inicio), static_cast<std::size_t>(i - inicio)));
    }
    return saida;
}

// The first `maximo` characters (whole code points) of a UTF-8 text.
std::string primeiros_caracteres(std::string texto, std::size_t maximo) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(texto.data());
    const auto n = static_cast<std::int32_t>(texto.size());
    std::int32_t i = 0;
    for (std::size_t contados = 0; i < n && contados < maximo; ++contados) {
        U8_FWD_1(s, i, n);
    }
    texto.resize(static_cast<std::size_t>(i));
    return texto;
}

void substituir_todos(std::string& texto, std::string_view de, std::string_view para) {
    std::string saida;
    std::size_t pos = 0;
    for (std::size_t achado; (achado = texto.find(de, pos)) != std::string::npos; pos = achado + de.size()) {
        saida.append(texto, pos, achado - pos).append(para);
    }
    if (pos == 0) {
        return;
    }
    saida.append(texto, pos, std::string::npos);
    texto = std::move(saida);
}

// ---- regular expressions ---------------------------------------------------------------------

constexpr std::string_view RE_OG_TITULO =
    R"((?is)<meta[^>]+property\s*=\s*["']og:title["'][^>]*content\s*=\s*["']([^"']*)["']|<meta[^>]+content\s*=\s*["']([^"']*)["'][^>]*property\s*=\s*["']og:title["'])";
constexpr std::string_view RE_TITULO = R"((?is)<title[^>]*>(.*?)</title>)";
constexpr std::string_view RE_ENTIDADE = R"(&#(x[0-9a-fA-F]+|[0-9]+);)";
static_assert(RE_OG_TITULO.size() == 158 && RE_TITULO.size() == 30 && RE_ENTIDADE.size() == 25);

// Bounds on one search. PCRE2's own limits count per start position, so a page of 512 KiB
// made of unfinished tags would still cost time quadratic in its size; an automatic callout at
// every pattern item counts the work of the whole search and stops it past a budget that
// ordinary pages stay far below.
constexpr std::uint32_t LIMITE_CASAMENTO = 2'000'000;
constexpr std::uint32_t LIMITE_PROFUNDIDADE = 10'000;
constexpr std::uint32_t LIMITE_HEAP_KIB = 20'000;
constexpr std::uint64_t ORCAMENTO_PASSOS = 30'000'000;

int contar_passo(pcre2_callout_block*, void* dados) {
    auto& restante = *static_cast<std::uint64_t*>(dados);
    if (restante == 0) {
        return PCRE2_ERROR_MATCHLIMIT;
    }
    --restante;
    return 0;
}

class Regex {
public:
    explicit Regex(std::string_view padrao) {
        int erro = 0;
        PCRE2_SIZE posicao = 0;
        codigo_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(padrao.data()), padrao.size(),
                                PCRE2_UTF | PCRE2_UCP | PCRE2_AUTO_CALLOUT,
                                &erro, &posicao, nullptr);
        contexto_ = pcre2_match_context_create(nullptr);
        if (contexto_ != nullptr) {
            pcre2_set_match_limit(contexto_, LIMITE_CASAMENTO);
            pcre2_set_depth_limit(contexto_, LIMITE_PROFUNDIDADE);
            pcre2_set_heap_limit(contexto_, LIMITE_HEAP_KIB);
        }
    }
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;
    ~Regex() {
        pcre2_match_context_free(contexto_);
        pcre2_code_free(codigo_);
    }

    struct Casamento {
        std::vector<std::optional<std::pair<std::size_t, std::size_t>>> grupos;  // [0] is the whole match
    };

    // The leftmost match at or after `inicio` in valid UTF-8 text; none when there is no match
    // or the search ran out of its limits.
    std::optional<Casamento> buscar(std::string_view texto, std::size_t inicio = 0) const {
        if (codigo_ == nullptr || contexto_ == nullptr) {
            return std::nullopt;
        }
        std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> dados(
            pcre2_match_data_create_from_pattern(codigo_, nullptr), &pcre2_match_data_free);
        std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> contexto(
            pcre2_match_context_copy(contexto_), &pcre2_match_context_free);
        if (!dados || !contexto) {
            return std::nullopt;
        }
        std::uint64_t restante = ORCAMENTO_PASSOS;
        pcre2_set_callout(contexto.get(), &contar_passo, &restante);
        const int rc = pcre2_match(codigo_, reinterpret_cast<PCRE2_SPTR>(texto.data()), texto.size(), inicio,
                                   PCRE2_NO_UTF_CHECK, dados.get(), contexto.get());
        if (rc <= 0) {
            return std::nullopt;
        }
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(dados.get());
        Casamento casamento;
        const auto pares = pcre2_get_ovector_count(dados.get());
        for (std::uint32_t g = 0; g < pares; ++g) {
            if (g < static_cast<std::uint32_t>(rc) && ov[2 * g] != PCRE2_UNSET) {
                casamento.grupos.emplace_back(std::pair{ov[2 * g], ov[2 * g + 1]});
            } else {
                casamento.grupos.emplace_back(std::nullopt);
            }
        }
        return casamento;
    }

private:
    pcre2_code* codigo_ = nullptr;
    pcre2_match_context* contexto_ = nullptr;
};

const Regex& re_og_titulo() {
    static const Regex re(RE_OG_TITULO);
    return re;
}
const Regex& re_titulo() {
    static const Regex re(RE_TITULO);
    return re;
}
const Regex& re_entidade() {
    static const Regex re(RE_ENTIDADE);
    return re;
}

std::optional<std::string_view> grupo(std::string_view texto, const Regex::Casamento& c, std::size_t g) {
    if (g >= c.grupos.size() || !c.grupos[g]) {
        return std::nullopt;
    }
    return texto.substr(c.grupos[g]->first, c.grupos[g]->second - c.grupos[g]->first);
}

// A numeric character reference's value when it is a Unicode scalar value.
std::optional<UChar32> valor_referencia(std::string_view digitos) {
    const bool hex = !digitos.empty() && digitos.front() == 'x';
    if (hex) {
        digitos.remove_prefix(1);
    }
    std::uint64_t valor = 0;
    for (char d : digitos) {
        const unsigned v = d <= '9' ? static_cast<unsigned>(d - '0') : static_cast<unsigned>((d | 0x20) - 'a' + 10);
        valor = valor * (hex ? 16 : 10) + v;
        if (valor > 0xFFFF'FFFFu) {
            return std::nullopt;
        }
    }
    if (valor > 0x10FFFF || (valor >= 0xD800 && valor <= 0xDFFF)) {
        return std::nullopt;
    }
    return static_cast<UChar32>(valor);
}

std::string decodificar_referencias(std::string_view texto) {
    std::string saida;
    saida.reserve(texto.size());
    std::size_t pos = 0;
    while (auto c = re_entidade().buscar(texto, pos)) {
        const auto [ini, fim] = *c->grupos[0];
        saida.append(texto.substr(pos, ini - pos));
        if (const auto valor = valor_referencia(*grupo(texto, *c, 1))) {
            acrescentar_caractere(saida, *valor);
        }
        pos = fim;
    }
    saida.append(texto.substr(pos));
    for (const auto& [de, para] : {std::pair<std::string_view, std::string_view>{"&quot;", "\""},
                                   {"&apos;", "'"},
                                   {"&lt;", "<"},
                                   {"&gt;", ">"},
                                   {"&nbsp;", " "},
                                   {"&amp;", "&"}}) {
        substituir_todos(saida, de, para);
    }
    return saida;
}

// ---- addresses ---------------------------------------------------------------------------------

struct LiberarUrl {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, LiberarUrl>;

std::optional<std::string> parte(CURLU* u, CURLUPart qual, unsigned flags = 0) {
    char* valor = nullptr;
    if (curl_url_get(u, qual, &valor, flags) != CURLUE_OK || valor == nullptr) {
        return std::nullopt;
    }
    std::string texto(valor);
    curl_free(valor);
    return texto;
}

bool ascii_alfa(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_alnum(char c) { return ascii_alfa(c) || (c >= '0' && c <= '9'); }
char minuscula(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The scheme of an absolute address, in lower case, or none.
std::optional<std::string> esquema_de(std::string_view url) {
    if (url.empty() || !ascii_alfa(url.front())) {
        return std::nullopt;
    }
    std::size_t i = 1;
    while (i < url.size() && (ascii_alnum(url[i]) || url[i] == '+' || url[i] == '-' || url[i] == '.')) {
        ++i;
    }
    if (i == url.size() || url[i] != ':') {
        return std::nullopt;
    }
    std::string esquema;
    for (char c : url.substr(0, i)) {
        esquema += minuscula(c);
    }
    return esquema;
}

// Whether the text after "host:" is a port: at least one digit and only digits up to its end
// or to "/", "?" or "#". So "localhost:3000" is a host and its port, while "mailto:ana@x"
// and "tel:+55..." begin with a scheme.
bool porta_a_seguir(std::string_view resto) {
    const std::size_t fim = std::min(resto.find_first_of("/?#"), resto.size());
    return fim > 0 && std::all_of(resto.begin(), resto.begin() + static_cast<std::ptrdiff_t>(fim),
                                  [](char c) { return c >= '0' && c <= '9'; });
}

// Percent-encodes what may not stand raw in a path, query or fragment.
void codificar_resto(std::string_view resto, std::string& saida) {
    constexpr std::string_view HEX = "0123456789ABCDEF";
    enum { Caminho, Consulta, Fragmento } onde = Caminho;
    for (char ch : resto) {
        const auto c = static_cast<unsigned char>(ch);
        if (onde == Caminho && ch == '?') {
            onde = Consulta;
        } else if (onde != Fragmento && ch == '#') {
            onde = Fragmento;
        }
        if (onde == Caminho && ch == '\\') {
            saida += '/';
            continue;
        }
        bool codificar = c <= 0x20 || c >= 0x7F || ch == '"' || ch == '<' || ch == '>';
        codificar = codificar || (onde == Caminho && (ch == '`' || ch == '{' || ch == '}')) ||
                    (onde == Consulta && ch == '\'') || (onde == Fragmento && ch == '`');
        if (codificar) {
            saida += '%';
            saida += HEX[c >> 4];
            saida += HEX[c & 0x0F];
        } else {
            saida += ch;
        }
    }
}

// A domain in ASCII by UTS #46 as browsers apply it (no hyphen or DNS length checks).
std::optional<std::string> dominio_ascii(std::string_view dominio) {
    UErrorCode erro = U_ZERO_ERROR;
    static UIDNA* const idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &erro);
    if (idna == nullptr || dominio.size() > 4096) {
        return std::nullopt;
    }
    std::string saida(dominio.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    erro = U_ZERO_ERROR;
    const auto n = uidna_nameToASCII_UTF8(idna, dominio.data(), static_cast<std::int32_t>(dominio.size()),
                                          saida.data(), static_cast<std::int32_t>(saida.size()), &info, &erro);
    constexpr std::uint32_t IGNORADOS = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                        UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                        UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if (U_FAILURE(erro) || (info.errors & ~IGNORADOS) != 0 || n <= 0) {
        return std::nullopt;
    }
    saida.resize(static_cast<std::size_t>(n));
    return saida;
}

// The address without user name, password and fragment: what the fetch sends.
std::optional<std::string> endereco_para_busca(const std::string& url) {
    Url u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    curl_url_set(u.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(u.get(), CURLUPART_OPTIONS, nullptr, 0);
    curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
    return parte(u.get(), CURLUPART_URL);
}

// ---- fetch -------------------------------------------------------------------------------------

// The body's first bytes of a 2xx answer (the body of any other is never read), and the
// Location of the last answer head.
class Leitura : public http::Receptor {
public:
    std::string corpo_lido;
    std::string location;

    bool linha(std::string_view linha, const http::Andamento&) override {
        try {
            if (comeca_sem_caixa(linha, "http/")) {
                location.clear();  // a new answer (after a 1xx, say)
            } else if (comeca_sem_caixa(linha, "location:")) {
                linha.remove_prefix(9);
                while (!linha.empty() && (linha.front() == ' ' || linha.front() == '\t')) {
                    linha.remove_prefix(1);
                }
                while (!linha.empty() && static_cast<unsigned char>(linha.back()) <= 0x20) {
                    linha.remove_suffix(1);
                }
                location.assign(linha);
            }
        } catch (...) {
            return false;
        }
        return true;
    }

    bool corpo(std::string_view pedaco, const http::Andamento& andamento) override {
        const long status = andamento.status();
        if (status < 200 || status > 299) {
            return false;  // a redirect or an error page: its body is never read
        }
        try {
            corpo_lido.append(pedaco);
        } catch (...) {
            return false;  // out of memory: keep what is there
        }
        if (corpo_lido.size() >= MAXIMO_CORPO_TITULO) {
            corpo_lido.resize(MAXIMO_CORPO_TITULO);
            return false;  // enough: stop the transfer here
        }
        return true;
    }

private:
    static bool comeca_sem_caixa(std::string_view texto, std::string_view prefixo) {
        if (texto.size() < prefixo.size()) {
            return false;
        }
        for (std::size_t i = 0; i < prefixo.size(); ++i) {
            if (minuscula(texto[i]) != prefixo[i]) {
                return false;
            }
        }
        return true;
    }
};

// The redirect's target as an absolute address, resolved against the address that answered.
std::optional<std::string> resolver(const std::string& base, const std::string& location) {
    Url u(curl_url());
    if (!u || location.empty() || location.find('\0') != std::string::npos ||
        curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(u.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    return parte(u.get(), CURLUPART_URL);
}

bool eh_redirecionamento(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The body's first bytes of a 2xx answer, following redirects by permitir_redirecionamento.
// Nothing secret travels, so a proxy from the environment is used for http too; the one handle
// serves every hop and reuses its connection when a redirect stays on the same server.
std::optional<std::string> baixar_inicio(const std::string& endereco, std::chrono::milliseconds limite) {
    const auto prazo = std::chrono::steady_clock::now() + limite;
    http::Configuracao configuracao;
    configuracao.agente = AGENTE_TITULO;
    configuracao.proxy = http::Proxy::do_ambiente;
    http::Transporte transporte(std::move(configuracao));
    http::Transferencia transferencia(transporte);
    if (!transferencia.pronta()) {
        return std::nullopt;
    }

    std::vector<std::string> visitados;
    std::string atual = endereco;
    for (;;) {
        auto pedido = endereco_para_busca(atual);
        const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(prazo - std::chrono::steady_clock::now());
        if (!pedido || resta.count() <= 0) {
            return std::nullopt;
        }
        visitados.push_back(atual);
        Leitura leitura;
        // The result's error is not consulted: a body cut by the size cap, the time limit or a
        // broken connection still counts with what arrived; only the status line decides.
        const http::Resultado resultado =
            transferencia.executar(http::Pedido{.url = std::move(*pedido), .limite = resta}, leitura);
        if (!resultado.montado) {
            return std::nullopt;
        }
        if (resultado.status >= 200 && resultado.status <= 299) {
            return std::move(leitura.corpo_lido);
        }
        if (!eh_redirecionamento(resultado.status)) {
            return std::nullopt;
        }
        auto proximo = resolver(atual, leitura.location);
        if (!proximo || !permitir_redirecionamento(*proximo, visitados)) {
            return std::nullopt;
        }
        atual = std::move(*proximo);
    }
}

}  // namespace

std::optional<std::string> extrair_titulo(std::string_view html) {
    const std::string texto = utf8_com_substituicao(html.substr(0, MAXIMO_CORPO_TITULO));

    std::optional<std::string_view> candidato;
    if (const auto og = re_og_titulo().buscar(texto)) {
        auto conteudo = grupo(texto, *og, 1);
        if (!conteudo) {
            conteudo = grupo(texto, *og, 2);
        }
        if (conteudo && !aparar_espacos(*conteudo).empty()) {
            candidato = conteudo;
        }
    }
    if (!candidato) {
        const auto titulo = re_titulo().buscar(texto);
        if (!titulo) {
            return std::nullopt;
        }
        candidato = grupo(texto, *titulo, 1);
        if (!candidato) {
            return std::nullopt;
        }
    }

    std::string resultado = juntar_palavras(decodificar_referencias(*candidato));
    if (resultado.empty()) {
        return std::nullopt;
    }
    return primeiros_caracteres(std::move(resultado), MAXIMO_CARACTERES_TITULO);
}

bool permitir_redirecionamento(std::string_view proximo, std::span<const std::string> visitados) {
    const auto esquema = esquema_de(proximo);
    return visitados.size() <= 5 && esquema && (*esquema == "http" || *esquema == "https");
}

std::optional<UrlSite> validar_url_site(std::string_view texto) {
    // Like a browser's parser: C0 controls and spaces at both ends are dropped, and tabs and
    // line breaks anywhere.
    while (!texto.empty() && static_cast<unsigned char>(texto.front()) <= 0x20) {
        texto.remove_prefix(1);
    }
    while (!texto.empty() && static_cast<unsigned char>(texto.back()) <= 0x20) {
        texto.remove_suffix(1);
    }
    std::string limpo;
    limpo.reserve(texto.size());
    for (char c : texto) {
        if (c != '\t' && c != '\n' && c != '\r') {
            limpo += c;
        }
    }

    auto esquema = esquema_de(limpo);
    if (!esquema || (*esquema != "http" && *esquema != "https")) {
        return std::nullopt;
    }
    // Any run of slashes or backslashes may stand between the scheme and the authority.
    std::size_t inicio = esquema->size() + 1;
    while (inicio < limpo.size() && (limpo[inicio] == '/' || limpo[inicio] == '\\')) {
        ++inicio;
    }
    const std::size_t fim = std::min(limpo.find_first_of("/\\?#", inicio), limpo.size());
    const std::string_view autoridade = std::string_view(limpo).substr(inicio, fim - inicio);
    for (char c : autoridade) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) {
            return std::nullopt;
        }
    }
    std::string montado = *esquema + "://";
    montado.append(autoridade);
    codificar_resto(std::string_view(limpo).substr(fim), montado);

    http::iniciar();
    Url u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, montado.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    auto host = parte(u.get(), CURLUPART_HOST, CURLU_URLDECODE);
    if (!host || host->empty()) {
        return std::nullopt;
    }
    if (host->front() != '[') {
        host = dominio_ascii(*host);
        if (!host || host->empty() || curl_url_set(u.get(), CURLUPART_HOST, host->c_str(), 0) != CURLUE_OK) {
            return std::nullopt;
        }
    }
    auto serializado = parte(u.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
    if (!serializado) {
        return std::nullopt;
    }
    return UrlSite{std::move(*serializado), std::move(*esquema), std::move(*host)};
}

std::string completar_url(std::string_view texto) {
    const std::string_view aparado = aparar_espacos(texto);
    // A scheme the user typed is kept for the site check to judge (an ftp or mailto address
    // must not become the host of an https one), in lower case as addresses are kept.
    const auto esquema = esquema_de(aparado);
    if (esquema && !porta_a_seguir(aparado.substr(esquema->size() + 1))) {
        return *esquema + std::string(aparado.substr(esquema->size()));
    }
    return "https://" + std::string(aparado);
}

std::optional<std::string> buscar_titulo(std::string_view endereco, std::chrono::milliseconds limite) {
    try {
        const auto url = validar_url_site(endereco);
        if (!url) {
            return std::nullopt;
        }
        const auto corpo = baixar_inicio(url->texto, limite);
        if (!corpo) {
            return std::nullopt;
        }
        return extrair_titulo(*corpo);
    } catch (...) {
        return std::nullopt;  // out of memory: no title, like any other failure
    }
}

}  // namespace korvane
