// Listing 2,000 bookmarks (20 pages of 100) from the local service double: through the service
// client (parsing every page into records) against the same 20 requests made with plain
// libcurl on one reused handle, parsing nothing.
#include <algorithm>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

// The double is linked into this benchmark by the build; without it there is nothing to
// measure against, and the benchmark says so.
#if __has_include("duplo_servico.hpp")
#include "curl_cru.hpp"
#include "duplo_servico.hpp"
#include "korvane/servico/api.hpp"

namespace {

// The same key is registered on the double and sent by both the service client and CurlCru, so
// both benchmarks make their requests with the same key.
constexpr const char* CHAVE = "chave-bench";
// 2,000 bookmarks in 20 pages is 100 per page, the same as the limite=100 in the plain libcurl
// address below.
constexpr int FAVORITOS = 2000;
constexpr int PAGINAS = 20;

// The double is built once, on the first call, and both benchmarks share it. Every third bookmark
// (i = 0, 3, 6, …, so 667 of 2,000) goes into the one folder, and the addresses cycle over 37
// hosts.
korvane::teste::DuploServico& duplo() {
    static std::unique_ptr<korvane::teste::DuploServico> servico = [] {
        auto novo = std::make_unique<korvane::teste::DuploServico>();
        novo->adicionar_chave(CHAVE);
        const auto pasta = novo->adicionar_pasta("Leituras");
        for (int i = 0; i < FAVORITOS; ++i) {
            korvane::teste::FavoritoDuplo favorito;
            favorito.titulo = "Artigo número " + std::to_string(i) + " sobre programação";
            favorito.url = "https://exemplo" + std::to_string(i % 37) + ".com.br/caminho/" + std::to_string(i);
            if (i % 3 == 0) favorito.pasta = pasta;
            novo->adicionar_favorito(std::move(favorito));
        }
        return novo;
    }();
    return *servico;
}

// A listing that fails or comes back short stops the run with an error, so partial work is never
// timed as a full listing.
void BM_ClienteListarTodos(benchmark::State& estado) {
    auto& servico = duplo();
    const korvane::ClienteApi cliente = korvane::criar_cliente_api(CHAVE, servico.origem());
    for (auto _ : estado) {
        auto lido = cliente.listar_todos_favoritos({}, PAGINAS);
        if (!lido || lido->size() != FAVORITOS) {
            estado.SkipWithError("a lista não veio inteira");
            break;
        }
        benchmark::DoNotOptimize(lido->data());
        // The double's record of requests is cleared with the clock paused, so that work stays out
        // of the measured time.
        estado.PauseTiming();
        servico.limpar_requisicoes();
        estado.ResumeTiming();
    }
    // Each round counts as 2,000 items, so the reported rate is bookmarks per second.
    estado.SetItemsProcessed(estado.iterations() * FAVORITOS);
}
BENCHMARK(BM_ClienteListarTodos)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlCruVintePaginas(benchmark::State& estado) {
    auto& servico = duplo();
    korvane::bench::CurlCru cru(CHAVE);
    // Pages run from 1 to 20 here, which fetches the same 2,000 records as the client benchmark.
    const std::string base = servico.base_api() + "/favoritos?limite=100&pagina=";
    std::size_t bytes = 0;
    for (auto _ : estado) {
        for (int pagina = 1; pagina <= PAGINAS; ++pagina) {
            if (!cru.buscar(base + std::to_string(pagina))) {
                estado.SkipWithError("pedido falhou");
                break;
            }
            bytes += cru.corpo.size();
        }
        estado.PauseTiming();
        servico.limpar_requisicoes();
        estado.ResumeTiming();
    }
    estado.SetItemsProcessed(estado.iterations() * FAVORITOS);
    // The byte total is summed over every round and then divided by the round count. The max with
    // 1 avoids a division by zero when no round ran.
    estado.counters["bytes_por_volta"] =
        benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(std::max<benchmark::IterationCount>(1, estado.iterations())));
}
BENCHMARK(BM_CurlCruVintePaginas)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

#else

namespace {
// Keeps the benchmark name in the suite, so a run without the double reports why nothing was
// measured.
void BM_ClienteListarTodos(benchmark::State& estado) {
    for (auto _ : estado) {
    }
    estado.SkipWithError("o serviço local de teste não está ligado a este benchmark");
}
BENCHMARK(BM_ClienteListarTodos);
}  // namespace

#endif
