// Reading a page of 100 bookmarks from the service's answer text, against nlohmann's own
// parse of the same text (the floor any reader built on it has to pay).
#include <benchmark/benchmark.h>

#include <string>

#include "korvane/registros/registros.hpp"

namespace {

std::string pagina_de_favoritos() {
    std::string s = R"({"data":[)";
    for (int i = 0; i < 100; ++i) {
        if (i) s += ',';
        s += R"({"id":)" + std::to_string(1000 + i) + R"(,"titulo":"Documentação do projeto número )" +
             std::to_string(i) + R"(","url":"https://exemplo.com.br/caminho/para/a/pagina/)" + std::to_string(i) +
             R"(?ref=korvane","pasta":)" +
             (i % 3 ? R"({"id":)" + std::to_string(i % 7) + R"(,"nome":"Trabalho"})" : std::string("null")) +
             R"(,"criado_em":"2026-03-0)" + std::to_string(i % 9 + 1) +
             R"(T10:00:00Z","atualizado_em":"2026-04-01T12:30:00Z"})";
    }
    s += R"(],"meta":{"total":2000,"pagina":1,"paginas":20,"limite":100}})";
    return s;
}

const std::string& texto() {
    static const std::string t = pagina_de_favoritos();
    return t;
}

void BM_LerPaginaDeFavoritos(benchmark::State& state) {
    for (auto _ : state) {
        auto valor = korvane::analisar_json(texto());
        auto favoritos = korvane::ler_lista_favoritos((*valor)["data"]);
        auto meta = korvane::ler_meta_resposta(*valor);
        benchmark::DoNotOptimize(favoritos);
        benchmark::DoNotOptimize(meta);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texto().size()));
}
BENCHMARK(BM_LerPaginaDeFavoritos);

void BM_NlohmannParseOrdenado(benchmark::State& state) {
    for (auto _ : state) {
        auto valor = korvane::Json::parse(texto());
        benchmark::DoNotOptimize(valor);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texto().size()));
}
BENCHMARK(BM_NlohmannParseOrdenado);

void BM_NlohmannParse(benchmark::State& state) {
    for (auto _ : state) {
        auto valor = nlohmann::json::parse(texto());
        benchmark::DoNotOptimize(valor);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texto().size()));
}
BENCHMARK(BM_NlohmannParse);

}  // namespace
