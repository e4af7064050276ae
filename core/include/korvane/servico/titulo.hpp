// The title of a web page, for saving a link that came without one, and the two address
// helpers that check and complete what users type.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvane {

// An address accepted by validar_url_site.
struct UrlSite {
    std::string texto;   // the address as the parser writes it (host in ASCII, spaces encoded)
    std::string esquema; // "http" or "https"
    std::string host;
    bool operator==(const UrlSite&) const = default;
};

inline constexpr std::chrono::milliseconds LIMITE_BUSCA_TITULO{5000};
inline constexpr std::size_t MAXIMO_CORPO_TITULO = 524'288;
inline constexpr std::size_t MAXIMO_CARACTERES_TITULO = 255;
inline constexpr std::string_view AGENTE_TITULO = "Mozilla/5.0 (KorvaneDesktop)";

// The page's title, or none for any failure. Blocks for at most `limite` (the whole request,
// redirects included); sends no cookie, no Authorization and no user:password of the address.
std::optional<std::string> buscar_titulo(std::string_view endereco,
                                         std::chrono::milliseconds limite = LIMITE_BUSCA_TITULO);

// The page's og:title, else its title element, decoded and single-spaced, at most 255
// characters; none when there is neither or it is blank. Looks at the first 524,288 bytes only.
std::optional<std::string> extrair_titulo(std::string_view html);

// Whether the fetch follows a redirect to `proximo`, given every address requested so far
// (the one that answered with the redirect included): at most 5 of them, and http or https.
bool permitir_redirecionamento(std::string_view proximo, std::span<const std::string> visitados);

// The text parsed as an absolute http or https address with a host, or none. Spaces and
// control characters at both ends and tabs and line breaks inside are ignored, as browsers do.
std::optional<UrlSite> validar_url_site(std::string_view texto);

// The text trimmed of Unicode white space, with "https://" in front unless it already begins
// with a scheme (an ASCII letter, then letters, digits, "+", "-" or ".", then ":"), which is
// then written in lower case and otherwise left for validar_url_site to judge. A host followed
// by a port ("localhost:3000", "example.com:8080/a") begins with no scheme.
std::string completar_url(std::string_view texto);

}  // namespace korvane
