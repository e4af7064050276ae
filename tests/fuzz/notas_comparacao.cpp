// Fuzz target for the two line comparisons of a note edit, with an old and a new text cut from
// each input at its first NUL byte. The merge gives the new text's lines (an old line standing
// in only where the two differ in white space at the ends), the summary keeps as many old
// lines as new ones, and a text compared with itself merges to itself and summarises to nothing.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "alvo.hpp"
#include "korvane/assistente/notas.hpp"
#include "korvane/texto/texto.hpp"

using namespace korvane;
using fuzz::exigir;

namespace {

std::vector<std::string_view> cortar_linhas(std::string_view texto) {
    std::vector<std::string_view> linhas;
    while (true) {
        const std::size_t fim = texto.find('\n');
        linhas.push_back(texto.substr(0, fim));
        if (fim == std::string_view::npos) return linhas;
        texto.remove_prefix(fim + 1);
    }
}

// Lines the way an editor counts them: a final line feed opens no new line.
std::size_t contar_linhas(std::string_view texto) {
    std::size_t n = 0;
    for (const char c : texto) n += c == '\n';
    return n + (!texto.empty() && !texto.ends_with('\n'));
}

std::size_t comecando_com(const std::vector<std::string_view>& linhas, std::string_view prefixo) {
    std::size_t n = 0;
    for (const auto linha : linhas) n += linha.starts_with(prefixo);
    return n;
}

void conferir_mescla(std::string_view velho, std::string_view novo) {
    const std::string mesclado = mesclar_linhas(velho, novo);
    auto linhas = cortar_linhas(mesclado);
    const auto esperadas = cortar_linhas(novo);
    // A final line feed that the new text dropped comes back: one more, empty, line.
    if (linhas.size() == esperadas.size() + 1 && velho.ends_with('\n') && !novo.ends_with('\n') &&
        linhas.back().empty())
        linhas.pop_back();
    exigir(linhas.size() == esperadas.size());
    for (std::size_t i = 0; i < linhas.size(); ++i)
        exigir(linhas[i] == esperadas[i] || aparar_espacos(linhas[i]) == aparar_espacos(esperadas[i]));
}

void conferir_resumo(std::string_view velho, std::string_view novo) {
    const std::string resumo = comparar_linhas(velho, novo, std::numeric_limits<std::size_t>::max());
    const auto inteiro = cortar_linhas(resumo);
    const std::size_t removidas = comecando_com(inteiro, "\u2212 ");
    const std::size_t acrescentadas = comecando_com(inteiro, "+ ");
    // Every old line not removed is kept, and so is every new line not added: as many each way.
    exigir(removidas <= contar_linhas(velho) && acrescentadas <= contar_linhas(novo));
    exigir(contar_linhas(velho) - removidas == contar_linhas(novo) - acrescentadas);

    const std::string curto = comparar_linhas(velho, novo, LINHAS_RESUMO_EDICAO);
    exigir(curto.empty() == (removidas + acrescentadas == 0));
    exigir(cortar_linhas(curto).size() <= LINHAS_RESUMO_EDICAO + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const auto p = fuzz::partes(fuzz::como_texto(dados, tamanho), 2);
    conferir_mescla(p[0], p[1]);
    conferir_resumo(p[0], p[1]);
    exigir(mesclar_linhas(p[0], p[0]) == p[0]);
    exigir(comparar_linhas(p[0], p[0], LINHAS_RESUMO_EDICAO).empty());
    return 0;
}
