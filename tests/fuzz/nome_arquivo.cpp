// Fuzz target for the names of note files on this computer: the percent-encoded name the page
// sends, and the safe local name of a download with an extension the service stores. A safe
// name is valid UTF-8, one path component that is neither hidden nor "." or "..", ends with its
// extension, and with its identifier in front still fits a file name of 255 bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "alvo.hpp"
#include "korvane/app/comandos/arquivos_nota.hpp"
#include "korvane/texto/texto.hpp"

using namespace korvane;
using fuzz::exigir;

namespace {

constexpr std::array<std::string_view, 5> EXTENSOES = {"pdf", "jpg", "png", "webp", "gif"};

// cortar gives a valid text back as it is and an invalid one with U+FFFD in it.
bool utf8_valido(std::string_view texto) { return cortar(texto, texto.size()) == texto; }

char minuscula(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool termina_sem_caixa(std::string_view texto, std::string_view fim) {
    if (texto.size() < fim.size()) return false;
    texto.remove_prefix(texto.size() - fim.size());
    for (std::size_t i = 0; i < fim.size(); ++i)
        if (minuscula(texto[i]) != fim[i]) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const std::string_view entrada = fuzz::como_texto(dados, tamanho);
    const std::string nome = app::ler_nome_envio(entrada);
    exigir(utf8_valido(nome));
    if (entrada.find('%') == std::string_view::npos && utf8_valido(entrada)) exigir(nome == entrada);

    // The extension, and whether the name is taken as sent or as read, follow the input's length:
    // one safe name an input, and mutations still reach every pair.
    const std::string_view extensao = EXTENSOES[tamanho % EXTENSOES.size()];
    const std::string_view origem = tamanho / EXTENSOES.size() % 2 ? std::string_view(nome) : entrada;
    const std::string seguro = app::nome_arquivo_seguro(origem, extensao);
    exigir(utf8_valido(seguro));
    exigir(seguro.size() <= app::BYTES_NOME_SEGURO);
    for (const char c : seguro) exigir(static_cast<unsigned char>(c) >= 0x20 && c != '/' && c != '\\');
    exigir(seguro.front() != '.' && seguro.front() != ' ');
    exigir(termina_sem_caixa(seguro, "." + std::string(extensao)) ||
           (extensao == "jpg" && termina_sem_caixa(seguro, ".jpeg")));
    exigir(app::nome_copia_local(std::numeric_limits<std::uint64_t>::max(), seguro).size() <= 255);
    return 0;
}
