// The page's files, compressed with Brotli into the program at build time, and how a request of
// the web view is answered from them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvane::app::plataforma {

// The program's own origin: every page file is served from here and only here.
inline constexpr std::string_view ESQUEMA_PAGINA = "korvane";
inline constexpr std::string_view ORIGEM_PAGINA = "korvane://localhost";
inline constexpr std::string_view POLITICA_PAGINA =
    "default-src 'self'; style-src 'self'; script-src 'self'; img-src 'self' data:";

struct ArquivoEmbutido {
    std::string_view caminho;  // "/" and the file name
    const unsigned char* dados;
    std::size_t tamanho;  // compressed bytes
};

// The file that answers the request path (the path part of the address, as the web view gives
// it): cut at "?" or "#", one trailing "/" and then one leading "/" removed, percent-decoded; empty
// means "index.html". Tried in order: the path, the path with ".html", the path with
// "/index.html", then "index.html". None only when even the entry page is missing.
const ArquivoEmbutido* procurar_arquivo(std::span<const ArquivoEmbutido> tabela, std::string_view caminho);

// "text/html", "text/css", "text/javascript" by extension; "application/octet-stream" otherwise.
std::string_view tipo_conteudo(std::string_view caminho);

// The decompressed bytes; none when the data is not valid Brotli.
std::optional<std::string> descomprimir(const unsigned char* dados, std::size_t tamanho);

// Whether an address belongs to the program's own page (scheme and host exactly ours).
bool endereco_da_pagina(std::string_view endereco);

}  // namespace korvane::app::plataforma
