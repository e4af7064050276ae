// Manual mode: what reading and checking an operation costs next to the requests it sends.
// - reading one operation from its parsed argument (pure work);
// - adicionar_link with a title fetched from a local page, through the executor, against the
//   local service double: one bookmark search on the double and one page fetch;
// - the same two requests made by hand with the same client and fetch, doing nothing else.
// The executor's own time per operation is the difference of the last two (the CPU time of
// the benchmark thread shows the same: the double and the page answer on threads of their own).
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "korvane/manual/operacao.hpp"

#if __has_include("duplo_servico.hpp")
#include <httplib.h>

#include "duplo_servico.hpp"
#include "korvane/manual/executor.hpp"
#include "korvane/servico/titulo.hpp"
#endif

using namespace std::chrono_literals;

namespace {

void BM_LerOperacao(benchmark::State& estado) {
    const korvane::Json op = korvane::Json::parse(
        R"({"op":"editar_link","favorito":{"id":12,"titulo":"Receitas do blog","url":"https://receitas.example/",)"
        R"("pasta":{"id":3,"nome":"Cozinha"},"criado_em":"2026-01-02T03:04:05Z","atualizado_em":null},)"
        R"("titulo":"Receitas","url":"https://receitas.example/novo","pasta":4})");
    for (auto _ : estado) {
        auto lido = korvane::desserializar_manual(op);
        benchmark::DoNotOptimize(lido);
    }
}
BENCHMARK(BM_LerOperacao);

#if __has_include("duplo_servico.hpp")

constexpr const char* CHAVE = "chave-bench";

// The double with 40 bookmarks of the same host (one of them the address being saved) and a
// page with a title on another local server.
struct Cenario {
    Cenario() {
        duplo.adicionar_chave(CHAVE);
        const auto pasta = duplo.adicionar_pasta("Leituras");
        for (int i = 0; i < 40; ++i) {
            korvane::teste::FavoritoDuplo favorito;
            favorito.titulo = "Artigo " + std::to_string(i);
            favorito.url = "http://127.0.0.1/artigo/" + std::to_string(i);
            if (i % 2 == 0) favorito.pasta = pasta;
            duplo.adicionar_favorito(std::move(favorito));
        }
        site.Get("/artigo/7", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head><title>Artigo sete</title></head><body>texto</body></html>", "text/html");
        });
        porta = site.bind_to_any_port("127.0.0.1");
        servindo = std::thread([this] { site.listen_after_bind(); });
        while (!site.is_running()) std::this_thread::sleep_for(1ms);
        endereco = "http://127.0.0.1:" + std::to_string(porta) + "/artigo/7";
    }
    ~Cenario() {
        site.stop();
        servindo.join();
    }
    korvane::teste::DuploServico duplo;
    httplib::Server site;
    std::thread servindo;
    int porta = 0;
    std::string endereco;
};

Cenario& cenario() {
    static Cenario c;
    return c;
}

void BM_AdicionarLinkComTitulo(benchmark::State& estado) {
    auto& c = cenario();
    const korvane::ClienteApi cliente = korvane::criar_cliente_api(CHAVE, c.duplo.origem());
    std::vector<korvane::Pasta> pastas;
    if (auto lidas = cliente.listar_pastas()) pastas = std::move(lidas->dados);
    const std::optional<std::vector<std::string>> permissoes;
    const korvane::ContextoConexao conexao{cliente, pastas, permissoes};
    const korvane::Manual op = korvane::manual::AdicionarLink{c.endereco, "", std::nullopt, ""};
    c.duplo.limpar_requisicoes();
    for (auto _ : estado) {
        auto passo = korvane::executar_manual(conexao, op, std::nullopt);
        if (!passo || !std::holds_alternative<korvane::passo::Confirmar>(*passo)) {
            estado.SkipWithError("o executor não propôs a escrita");
            break;
        }
        benchmark::DoNotOptimize(passo);
    }
    estado.counters["pedidos_ao_duplo"] = benchmark::Counter(
        static_cast<double>(c.duplo.requisicoes().size()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AdicionarLinkComTitulo)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SoAsRequisicoes(benchmark::State& estado) {
    auto& c = cenario();
    const korvane::ClienteApi cliente = korvane::criar_cliente_api(CHAVE, c.duplo.origem());
    for (auto _ : estado) {
        auto titulo = korvane::buscar_titulo(c.endereco);
        auto achados = cliente.listar_todos_favoritos(korvane::FiltroFavoritos{.busca = "127.0.0.1"}, 10);
        if (!titulo || !achados) {
            estado.SkipWithError("uma requisição falhou");
            break;
        }
        benchmark::DoNotOptimize(achados);
    }
}
BENCHMARK(BM_SoAsRequisicoes)->Unit(benchmark::kMicrosecond)->UseRealTime();

#endif

}  // namespace
