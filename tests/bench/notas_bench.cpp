// Comparing two notes of 100,000 characters and 2,000 lines each: the change summary of a
// note edit and the merge of a rewritten note, both at the full table (4,000,000 cells).
#include <benchmark/benchmark.h>

#include <string>

#include "korvane/assistente/notas.hpp"

namespace {

constexpr int LINHAS = 2000;
constexpr int CARACTERES_POR_LINHA = 50;  // line feed included: 100,000 characters in all

// Line k of a note: a fixed-width text with accented letters (two bytes in UTF-8).
std::string linha(int k, char marca) {
    std::string texto = "- [ ] item ";
    texto += std::to_string(100000 + k);
    texto += " açúcar café pão ";
    texto.push_back(marca);
    // Pad with plain letters to the same character count for every line.
    int caracteres = 11 + 6 + 17 + 1;
    while (caracteres < CARACTERES_POR_LINHA - 1) {
        texto.push_back('x');
        ++caracteres;
    }
    texto.push_back('\n');
    return texto;
}

// The old note and a new one in which every tenth line changed. The last line has no line
// feed (one more letter instead), so both ways of cutting lines see exactly 2,000 lines and the
// comparison runs on the full table.
struct Par {
    std::string velho;
    std::string novo;
};

Par montar() {
    Par par;
    for (int k = 0; k < LINHAS; ++k) {
        par.velho += linha(k, 'a');
        par.novo += linha(k, k % 10 == 0 ? 'b' : 'a');
    }
    par.velho.back() = 'x';
    par.novo.back() = 'x';
    return par;
}

void BM_CompararLinhas(benchmark::State& estado) {
    const Par par = montar();
    for (auto _ : estado) benchmark::DoNotOptimize(korvane::comparar_linhas(par.velho, par.novo, 12));
    estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations()) *
                             static_cast<std::int64_t>(par.velho.size() + par.novo.size()));
}
BENCHMARK(BM_CompararLinhas)->Unit(benchmark::kMillisecond);

void BM_MesclarLinhas(benchmark::State& estado) {
    const Par par = montar();
    for (auto _ : estado) benchmark::DoNotOptimize(korvane::mesclar_linhas(par.velho, par.novo));
    estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations()) *
                             static_cast<std::int64_t>(par.velho.size() + par.novo.size()));
}
BENCHMARK(BM_MesclarLinhas)->Unit(benchmark::kMillisecond);

}  // namespace
