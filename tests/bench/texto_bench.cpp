// Cost of the text rules on typical inputs.
#include "korvane/texto/texto.hpp"

#include <string>

#include <benchmark/benchmark.h>

namespace {

// A typical request typed to the assistant: 40 characters, accents included.
const std::string FRASE_PT = "Encontre a pasta de Músicas do João aqui";
// The same length in plain ASCII.
const std::string FRASE_ASCII = "Find the folder of music from John here!";
// A typical copied link.
const std::string LINK = "https://www.Example.com.br/receitas/bolo-de-cenoura?utm_source=app#topo";
// A link whose host holds a non-ASCII letter (ü) and a capital, next to LINK's plain ASCII host.
const std::string LINK_IDN = "https://www.Bücher.example/livros";

void normalizar_pt(benchmark::State& estado) {
    // DoNotOptimize keeps each result alive, so the call runs on every iteration instead of being
    // dropped as unused.
    for (auto _ : estado) benchmark::DoNotOptimize(korvane::normalizar(FRASE_PT));
}
BENCHMARK(normalizar_pt);

void normalizar_ascii(benchmark::State& estado) {
    for (auto _ : estado) benchmark::DoNotOptimize(korvane::normalizar(FRASE_ASCII));
}
BENCHMARK(normalizar_ascii);

void normalizar_grego(benchmark::State& estado) {  // the ICU case-mapping path
    // Every letter here is outside ASCII, unlike FRASE_PT, where most are ASCII.
    const std::string frase = "ΟΔΟΣ ΤΗΣ ΠΟΛΗΣ ΚΑΙ ΤΟ ΣΠΙΤΙ ΜΑΣ ΕΔΩ";
    for (auto _ : estado) benchmark::DoNotOptimize(korvane::normalizar(frase));
}
BENCHMARK(normalizar_grego);

void mesmo_nome_pt(benchmark::State& estado) {
    // The two names differ in case, in an accent, in leading and trailing spaces and in a doubled
    // space.
    for (auto _ : estado) benchmark::DoNotOptimize(korvane::mesmo_nome("Músicas Antigas", " musicas  antigas "));
}
BENCHMARK(mesmo_nome_pt);

void cortar_pt(benchmark::State& estado) {
    // The phrase's first 20 characters are all ASCII, so here a cut at 20 falls at the same place
    // whether counted in characters or in bytes.
    for (auto _ : estado) benchmark::DoNotOptimize(korvane::cortar(FRASE_PT, 20));
}
BENCHMARK(cortar_pt);

// LINK mixes case in its host and carries both a query and a fragment.
void normalizar_url_link(benchmark::State& estado) {
    for (auto _ : estado) benchmark::DoNotOptimize(korvane::normalizar_url(LINK));
}
BENCHMARK(normalizar_url_link);

void normalizar_url_idn(benchmark::State& estado) {
    for (auto _ : estado) benchmark::DoNotOptimize(korvane::normalizar_url(LINK_IDN));
}
BENCHMARK(normalizar_url_idn);

void simplificar_endereco_link(benchmark::State& estado) {
    // Same input as normalizar_url_link, so the two costs can be read side by side.
    for (auto _ : estado) benchmark::DoNotOptimize(korvane::simplificar_endereco(LINK));
}
BENCHMARK(simplificar_endereco_link);

}  // namespace
