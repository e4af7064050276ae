// Fuzz target for the address rules: the host of a link, the host of an absolute URL and the
// simplified form of an address. Every result is valid UTF-8, and the host of an http(s) URL is
// not empty and parses back to itself. (An empty host is the URL rules' own answer for file:///x
// or foo:///x, and the host of the link "www." is empty once its "www." is gone.)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "alvo.hpp"
#include "korvane/texto/texto.hpp"

using namespace korvane;
using fuzz::exigir;

namespace {

bool utf8_valido(std::string_view texto) { return cortar(texto, texto.size()) == texto; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const std::string_view texto = fuzz::como_texto(dados, tamanho);

    if (const auto host = normalizar_url(texto)) exigir(utf8_valido(*host));

    if (const auto host = host_de_url(texto)) {
        exigir(utf8_valido(*host));
        if (texto.starts_with("http://") || texto.starts_with("https://"))
            exigir(!host->empty() && host_de_url("https://" + *host) == host);
    }

    exigir(utf8_valido(simplificar_endereco(texto)));
    return 0;
}
