// normalizar_url and host_de_url: the host of a link by the WHATWG URL Standard.
//
// Only what decides the host is parsed: scheme, authority (user information, host, port) and
// the host parser (domain to ASCII by UTS #46, IPv4, IPv6, opaque host). Path, query and
// fragment never make parsing fail in the Standard, so they are not looked at.
#include "korvane/texto/texto.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/idna.h>
#include <unicode/uidna.h>

namespace korvane {

namespace {

using Host = std::optional<std::string>;  // none: failure (or a URL without a host)

constexpr bool alfa(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool digito(char c) { return c >= '0' && c <= '9'; }
constexpr char minuscula_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

int valor_hex(char c) {
    if (digito(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool igual_sem_caixa(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (minuscula_ascii(a[i]) != minuscula_ascii(b[i])) return false;
    }
    return true;
}

bool esquema_especial(std::string_view esquema) {
    return esquema == "http" || esquema == "https" || esquema == "ws" || esquema == "wss" ||
           esquema == "ftp" || esquema == "file";
}

// Forbidden host code point: U+0000, tab, LF, CR, space, # / : < > ? @ [ \ ] ^ |.
constexpr bool proibido_em_host(unsigned char c) {
    switch (c) {
        case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
        case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

// Forbidden domain code point: a forbidden host code point, a C0 control, "%" or U+007F.
constexpr bool proibido_em_dominio(unsigned char c) {
    return proibido_em_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv4 ----------------------------------------------------------------------------------

// Numbers are saturated here: anything at or above this is too big for every use below.
constexpr std::uint64_t GRANDE = std::uint64_t{1} << 40;

// IPv4 number parser: decimal, "0x"/"0X" hexadecimal, "0" octal; "0x" alone is 0.
std::optional<std::uint64_t> numero_ipv4(std::string_view s) {
    if (s.empty()) return std::nullopt;
    unsigned base = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        base = 8;
    }
    std::uint64_t valor = 0;
    for (char c : s) {
        const int d = valor_hex(c);
        if (d < 0 || static_cast<unsigned>(d) >= base) return std::nullopt;
        valor = std::min(valor * base + static_cast<unsigned>(d), GRANDE);
    }
    return valor;
}

// Splits at "." into at most `N` pieces; false when there are more.
template <std::size_t N>
bool partir_pontos(std::string_view s, std::array<std::string_view, N>& partes, std::size_t& quantas) {
    quantas = 0;
    for (;;) {
        if (quantas == N) return false;
        const std::size_t ponto = s.find('.');
        partes[quantas++] = s.substr(0, ponto);
        if (ponto == std::string_view::npos) return true;
        s.remove_prefix(ponto + 1);
    }
}

// The ends-in-a-number checker: the last dot-separated piece (after dropping one empty last
// piece) is all decimal digits or parses as an IPv4 number.
bool termina_em_numero(std::string_view s) {
    if (s.empty()) return false;
    if (s.back() == '.') s.remove_suffix(1);
    const std::size_t ponto = s.rfind('.');
    const std::string_view ultima = ponto == std::string_view::npos ? s : s.substr(ponto + 1);
    if (!ultima.empty() && std::all_of(ultima.begin(), ultima.end(), digito)) return true;
    return numero_ipv4(ultima).has_value();
}

// The IPv4 parser; the address serialised in dotted decimal.
Host ipv4(std::string_view s) {
    std::array<std::string_view, 5> partes;
    std::size_t quantas = 0;
    if (!partir_pontos(s, partes, quantas)) return std::nullopt;  // six or more pieces
    if (partes[quantas - 1].empty() && quantas > 1) --quantas;
    if (quantas > 4) return std::nullopt;
    std::array<std::uint64_t, 4> numeros{};
    for (std::size_t k = 0; k < quantas; ++k) {
        const auto n = numero_ipv4(partes[k]);
        if (!n) return std::nullopt;
        numeros[k] = *n;
    }
    for (std::size_t k = 0; k + 1 < quantas; ++k) {
        if (numeros[k] > 255) return std::nullopt;
    }
    if (numeros[quantas - 1] >= (std::uint64_t{1} << (8 * (5 - quantas)))) return std::nullopt;
    std::uint64_t endereco = numeros[quantas - 1];
    for (std::size_t k = 0; k + 1 < quantas; ++k) endereco += numeros[k] << (8 * (3 - k));

    std::string saida;
    for (int k = 3; k >= 0; --k) {
        saida += std::to_string((endereco >> (8 * k)) & 0xFF);
        if (k > 0) saida.push_back('.');
    }
    return saida;
}

// ---- IPv6 ----------------------------------------------------------------------------------

// The IPv6 parser (text between the brackets); the address serialised in its compressed form,
// without brackets.
Host ipv6(std::string_view s) {
    std::array<std::uint16_t, 8> pecas{};
    std::size_t indice = 0;
    std::optional<std::size_t> comprimir;
    std::size_t p = 0;
    const auto c = [&](std::size_t k) { return k < s.size() ? s[k] : '\0'; };  // '\0': end
    const auto fim = [&](std::size_t k) { return k >= s.size(); };

    if (!fim(p) && c(p) == ':') {
        if (c(p + 1) != ':' || fim(p + 1)) return std::nullopt;
        p += 2;
        comprimir = ++indice;
    }
    while (!fim(p)) {
        if (indice == 8) return std::nullopt;
        if (c(p) == ':') {
            if (comprimir) return std::nullopt;
            ++p;
            comprimir = ++indice;
            continue;
        }
        unsigned valor = 0;
        std::size_t tamanho = 0;
        while (tamanho < 4 && !fim(p) && valor_hex(c(p)) >= 0) {
            valor = valor * 16 + static_cast<unsigned>(valor_hex(c(p)));
            ++p;
            ++tamanho;
        }
        if (!fim(p) && c(p) == '.') {
            if (tamanho == 0) return std::nullopt;
            p -= tamanho;
            if (indice > 6) return std::nullopt;
            int vistos = 0;
            while (!fim(p)) {
                if (vistos > 0) {
                    if (c(p) == '.' && vistos < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (fim(p) || !digito(c(p))) return std::nullopt;
                std::optional<unsigned> parte;
                while (!fim(p) && digito(c(p))) {
                    const unsigned n = static_cast<unsigned>(c(p) - '0');
                    if (!parte) {
                        parte = n;
                    } else if (*parte == 0) {
                        return std::nullopt;
                    } else {
                        parte = *parte * 10 + n;
                    }
                    if (*parte > 255) return std::nullopt;
                    ++p;
                }
                pecas[indice] = static_cast<std::uint16_t>(pecas[indice] * 0x100 + *parte);
                ++vistos;
                if (vistos == 2 || vistos == 4) ++indice;
            }
            if (vistos != 4) return std::nullopt;
            break;
        }
        if (!fim(p) && c(p) == ':') {
            ++p;
            if (fim(p)) return std::nullopt;
        } else if (!fim(p)) {
            return std::nullopt;
        }
        pecas[indice] = static_cast<std::uint16_t>(valor);
        ++indice;
    }
    if (comprimir) {
        std::size_t trocas = indice - *comprimir;
        indice = 7;
        while (indice != 0 && trocas > 0) {
            std::swap(pecas[indice], pecas[*comprimir + trocas - 1]);
            --indice;
            --trocas;
        }
    } else if (indice != 8) {
        return std::nullopt;
    }

    // Serialiser: the first longest run of two or more zero pieces becomes "::".
    std::optional<std::size_t> inicio_zeros;
    std::size_t maior = 1;
    for (std::size_t k = 0; k < 8;) {
        if (pecas[k] != 0) {
            ++k;
            continue;
        }
        std::size_t j = k;
        while (j < 8 && pecas[j] == 0) ++j;
        if (j - k > maior) {
            maior = j - k;
            inicio_zeros = k;
        }
        k = j;
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string saida;
    for (std::size_t k = 0; k < 8; ++k) {
        if (inicio_zeros && k == *inicio_zeros) {
            saida += k == 0 ? "::" : ":";
            k += maior - 1;
            continue;
        }
        const unsigned v = pecas[k];
        bool escreveu = false;
        for (int deslocamento = 12; deslocamento >= 0; deslocamento -= 4) {
            const unsigned d = (v >> deslocamento) & 0xF;
            if (d != 0 || escreveu || deslocamento == 0) {
                saida.push_back(HEX[d]);
                escreveu = true;
            }
        }
        if (k != 7) saida.push_back(':');
    }
    return saida;
}

// ---- domains and hosts ---------------------------------------------------------------------

const icu::IDNA* uts46() {
    // Immutable after creation and thread-safe; kept for the life of the process.
    static const icu::IDNA* const instancia = [] {
        UErrorCode erro = U_ZERO_ERROR;
        std::unique_ptr<icu::IDNA> idna(icu::IDNA::createUTS46Instance(
            UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, erro));
        return U_SUCCESS(erro) ? idna.release() : nullptr;
    }();
    return instancia;
}

// Errors that UTS #46 does not report with CheckHyphens=false and VerifyDnsLength=false (the
// WHATWG settings for beStrict false); ICU has no option for them, so they are ignored here.
constexpr std::uint32_t ERROS_IGNORADOS = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                          UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                          UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Domain to ASCII with beStrict false. Input: the percent-decoded bytes (possibly not UTF-8,
// which UTS #46 then sees as U+FFFD and refuses).
Host dominio_para_ascii(std::string dominio) {
    const bool ascii = std::all_of(dominio.begin(), dominio.end(),
                                   [](char b) { return static_cast<unsigned char>(b) < 0x80; });
    bool rotulo_xn = false;
    if (ascii) {
        for (std::size_t inicio = 0; inicio <= dominio.size();) {
            std::size_t ponto = dominio.find('.', inicio);
            if (ponto == std::string::npos) ponto = dominio.size();
            if (ponto - inicio >= 4 && igual_sem_caixa(std::string_view(dominio).substr(inicio, 4), "xn--")) {
                rotulo_xn = true;
                break;
            }
            inicio = ponto + 1;
        }
    }
    if (ascii && !rotulo_xn) {
        // The Standard's shortcut: for such input UTS #46 only lower-cases ASCII letters.
        for (char& b : dominio) b = minuscula_ascii(b);
        return dominio;
    }
    const icu::IDNA* idna = uts46();
    if (idna == nullptr || dominio.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    std::string saida;
    icu::StringByteSink<std::string> destino(&saida);
    icu::IDNAInfo info;
    UErrorCode erro = U_ZERO_ERROR;
    idna->nameToASCII_UTF8(icu::StringPiece(dominio.data(), static_cast<int32_t>(dominio.size())), destino,
                           info, erro);
    if (U_FAILURE(erro) || (info.getErrors() & ~ERROS_IGNORADOS) != 0) return std::nullopt;
    return saida;
}

// The host parser. `opaco`: the URL's scheme is not special.
Host analisar_host(std::string_view entrada, bool opaco) {
    if (!entrada.empty() && entrada.front() == '[') {
        if (entrada.size() < 2 || entrada.back() != ']') return std::nullopt;
        auto endereco = ipv6(entrada.substr(1, entrada.size() - 2));
        if (!endereco) return std::nullopt;
        return "[" + *endereco + "]";
    }
    if (opaco) {
        // Opaque host: forbidden host code points fail; C0 controls and everything above
        // U+007E are percent-encoded (their UTF-8 bytes).
        std::string saida;
        for (char b : entrada) {
            const auto u = static_cast<unsigned char>(b);
            if (proibido_em_host(u)) return std::nullopt;
            if (u <= 0x1F || u > 0x7E) {
                static constexpr char HEX[] = "0123456789ABCDEF";
                saida.push_back('%');
                saida.push_back(HEX[u >> 4]);
                saida.push_back(HEX[u & 0xF]);
            } else {
                saida.push_back(b);
            }
        }
        return saida;
    }
    // Percent-decode; a "%" not followed by two hexadecimal digits stays.
    std::string dominio;
    dominio.reserve(entrada.size());
    for (std::size_t i = 0; i < entrada.size(); ++i) {
        if (entrada[i] == '%' && i + 2 < entrada.size() && valor_hex(entrada[i + 1]) >= 0 &&
            valor_hex(entrada[i + 2]) >= 0) {
            dominio.push_back(static_cast<char>(valor_hex(entrada[i + 1]) * 16 + valor_hex(entrada[i + 2])));
            i += 2;
        } else {
            dominio.push_back(entrada[i]);
        }
    }
    auto ascii = dominio_para_ascii(std::move(dominio));
    if (!ascii || ascii->empty()) return std::nullopt;
    for (char b : *ascii) {
        if (proibido_em_dominio(static_cast<unsigned char>(b))) return std::nullopt;
    }
    if (termina_em_numero(*ascii)) return ipv4(*ascii);
    return ascii;
}

// Parses `url` (already without leading and trailing C0 controls and spaces, and without tab
// and newline characters) far enough to know its host. None: parsing fails, or the URL has no
// host. An empty text: the empty host.
Host host_da_url(std::string_view url) {
    // Scheme: an ASCII letter, then letters, digits, "+", "-", ".", up to ":".
    if (url.empty() || !alfa(url[0])) return std::nullopt;
    std::size_t p = 1;
    while (p < url.size() && (alfa(url[p]) || digito(url[p]) || url[p] == '+' || url[p] == '-' || url[p] == '.')) {
        ++p;
    }
    if (p >= url.size() || url[p] != ':') return std::nullopt;  // no scheme and no base URL
    std::string esquema(url.substr(0, p));
    for (char& b : esquema) b = minuscula_ascii(b);
    ++p;
    const bool especial = esquema_especial(esquema);
    const auto barra = [&](std::size_t k) { return k < url.size() && (url[k] == '/' || url[k] == '\\'); };

    if (esquema == "file") {
        // file state, file slash state, file host state. No user information and no port.
        if (!barra(p) || !barra(p + 1)) return std::string{};
        p += 2;
        std::size_t fim = p;
        while (fim < url.size() && url[fim] != '/' && url[fim] != '\\' && url[fim] != '?' && url[fim] != '#') ++fim;
        const std::string_view buffer = url.substr(p, fim - p);
        if (buffer.empty()) return std::string{};
        if (buffer.size() == 2 && alfa(buffer[0]) && (buffer[1] == ':' || buffer[1] == '|')) {
            return std::string{};  // a Windows drive letter starts the path
        }
        auto host = analisar_host(buffer, false);
        if (host && *host == "localhost") return std::string{};
        return host;
    }

    if (especial) {
        while (barra(p)) ++p;  // special authority slashes, ignoring any number of / and \.
    } else if (p + 1 < url.size() && url[p] == '/' && url[p + 1] == '/') {
        p += 2;
    } else {
        return std::nullopt;  // a path, no host
    }

    // Authority: up to "/", "?", "#" (and "\" for special schemes); user information up to the
    // last "@" is dropped.
    std::size_t fim = p;
    while (fim < url.size() && url[fim] != '/' && url[fim] != '?' && url[fim] != '#' &&
           !(especial && url[fim] == '\\')) {
        ++fim;
    }
    std::string_view autoridade = url.substr(p, fim - p);
    if (const std::size_t arroba = autoridade.rfind('@'); arroba != std::string_view::npos) {
        autoridade.remove_prefix(arroba + 1);
        if (autoridade.empty()) return std::nullopt;  // credentials without a host
    }

    // Host state: the host ends at the first ":" outside brackets, the port follows.
    bool colchetes = false;
    std::size_t k = 0;
    for (; k < autoridade.size(); ++k) {
        if (autoridade[k] == '[') {
            colchetes = true;
        } else if (autoridade[k] == ']') {
            colchetes = false;
        } else if (autoridade[k] == ':' && !colchetes) {
            break;
        }
    }
    const std::string_view buffer = autoridade.substr(0, k);
    if (k < autoridade.size()) {
        if (buffer.empty()) return std::nullopt;
        std::uint32_t porta = 0;
        for (char c : autoridade.substr(k + 1)) {
            if (!digito(c)) return std::nullopt;
            porta = std::min<std::uint32_t>(porta * 10 + static_cast<std::uint32_t>(c - '0'), 65536);
        }
        if (porta > 65535) return std::nullopt;
    } else if (especial && buffer.empty()) {
        return std::nullopt;
    }
    return analisar_host(buffer, !especial);
}

}  // namespace

std::optional<std::string> host_de_url(std::string_view url) { return host_da_url(url); }

std::optional<std::string> normalizar_url(std::string_view link) {
    // Step 1, then the URL parser's own clean-up of its input: leading and trailing C0 controls
    // and spaces are removed, and so is every tab, LF and CR. Invalid UTF-8 is read as U+FFFD.
    std::string valido;
    std::string_view texto = link;
    if (!std::all_of(link.begin(), link.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; })) {
        valido = cortar(link, link.size());
        texto = valido;
    }
    std::string url;
    url.reserve(texto.size() + 8);
    if (texto.find("://") == std::string_view::npos) url = "https://";
    std::size_t inicio = 0;
    std::size_t fim = texto.size();
    if (url.empty()) {
        while (inicio < fim && static_cast<unsigned char>(texto[inicio]) <= 0x20) ++inicio;
    }
    while (fim > inicio && static_cast<unsigned char>(texto[fim - 1]) <= 0x20) --fim;
    for (std::size_t i = inicio; i < fim; ++i) {
        if (texto[i] != '\t' && texto[i] != '\n' && texto[i] != '\r') url.push_back(texto[i]);
    }

    // Steps 2 and 3.
    auto host = host_da_url(url);
    if (!host || host->empty()) return std::nullopt;

    // Step 4. Hosts come out of the parser in ASCII (punycode, numbers, percent-encoding).
    if (std::all_of(host->begin(), host->end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; })) {
        for (char& b : *host) b = minuscula_ascii(b);
    } else {
        std::string minusculo;
        icu::StringByteSink<std::string> destino(&minusculo);
        UErrorCode erro = U_ZERO_ERROR;
        icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(host->data(), static_cast<int32_t>(host->size())),
                                  destino, nullptr, erro);
        if (U_SUCCESS(erro)) *host = std::move(minusculo);
    }

    // Steps 5 and 6.
    if (host->starts_with("www.")) host->erase(0, 4);
    return host;
}

}  // namespace korvane
