// Reading a page of 100 bookmarks from the service's answer text, against nlohmann's own
// parse of the same text (the floor any reader built on it has to pay).
#include <benchmark/benchmark.h>

#include <cstdio>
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

// Objects of many members, against nlohmann's plain parse of the same text: an object of
// 300,000 members and an array of 300,000 small objects, about 5.5 MB each. Reading grows
// linearly with the number of members, so these stay within a small factor of the floor.
std::string objeto_de_muitos_membros() {
    std::string s = "{";
    for (int i = 0; i < 300000; ++i) {
        if (i) s += ',';
        char membro[32];
        std::snprintf(membro, sizeof membro, "\"m%06d\":\"valor\"", i);
        s += membro;
    }
    s += '}';
    return s;
}

std::string lista_de_objetos_pequenos() {
    std::string s = "[";
    for (int i = 0; i < 300000; ++i) {
        if (i) s += ',';
        s += "{\"i\":" + std::to_string(i) + ",\"n\":1}";
    }
    s += ']';
    return s;
}

// Built before the benchmarks run, so that an instruction count of one of them (callgrind
// with --toggle-collect='*BM_*') holds the reading and nothing of the making.
const std::string OBJETO_GRANDE = objeto_de_muitos_membros();
const std::string LISTA_GRANDE = lista_de_objetos_pequenos();

const std::string& grande(int qual) { return qual == 0 ? OBJETO_GRANDE : LISTA_GRANDE; }

void BM_AnalisarGrande(benchmark::State& state) {
    const std::string& t = grande(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto valor = korvane::analisar_json(t);
        benchmark::DoNotOptimize(valor);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_AnalisarGrande)->ArgName("lista")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseGrande(benchmark::State& state) {
    const std::string& t = grande(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto valor = nlohmann::json::parse(t);
        benchmark::DoNotOptimize(valor);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_NlohmannParseGrande)->ArgName("lista")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A command line of N members through the reader: the time per member stays flat as N grows.
void BM_AnalisarPorMembros(benchmark::State& state) {
    std::string s = "{\"comando\":\"pedir\",\"args\":{";
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        if (i) s += ',';
        s += "\"a" + std::to_string(i) + "\":1";
    }
    s += "}}";
    for (auto _ : state) {
        auto valor = korvane::analisar_json(s);
        benchmark::DoNotOptimize(valor);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AnalisarPorMembros)->Arg(40000)->Arg(80000)->Arg(160000)->Unit(benchmark::kMillisecond);
