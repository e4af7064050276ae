// Cost of the rule router on typed requests and on pasted texts, and of a list phrase answered
// through the dialogue step against the local service double, next to the listing alone.
#include <cstddef>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "duplo_servico.hpp"
#include "korvane/assistente/dialogo.hpp"
#include "korvane/assistente/roteador.hpp"

namespace {

// Typed requests of every road, the longest of 200 characters.
const std::vector<std::string>& pedidos() {
    // Built once by a lambda that runs immediately. Its six entries match DenseRange(0, 5), which
    // passes indices 0 to 5.
    static const std::vector<std::string> lista = [] {
        std::vector<std::string> l = {
            "https://www.Example.com.br/receitas/bolo-de-cenoura?utm_source=app",
            "Meus Favoritos!!",
            "receita bolo chocolate",
            "guarda esse site na pasta Dev",
            "apaga todos os links da pasta Músicas Antigas",
        };
        // The sentence is padded with 'x' to at least 200 bytes and then cut to exactly 200, so
        // the last entry is 200 bytes whatever the sentence's length.
        std::string longo = "Por favor, procura aquela receita de bolo de cenoura com cobertura de chocolate que eu "
                            "salvei semana passada na pasta Cozinha e depois me mostra as outras receitas parecidas ";
        while (longo.size() < 200) longo += 'x';
        l.push_back(longo.substr(0, 200));
        return l;
    }();
    return lista;
}

void rotear_pedidos_digitados(benchmark::State& estado) {
    // The benchmark argument picks which request to route, and the label reports that request's
    // size in bytes.
    const std::string& texto = pedidos()[static_cast<std::size_t>(estado.range(0))];
    for (auto _ : estado) benchmark::DoNotOptimize(korvane::rotear_pedido(texto));
    estado.SetLabel(std::to_string(texto.size()) + " bytes");
}
BENCHMARK(rotear_pedidos_digitados)->DenseRange(0, 5);

// A pasted text of words (the common paste) and one without any blank (an address or a long
// token): both must grow linearly with the size.
std::string colado(std::size_t tamanho, bool com_espacos) {
    // Both words are 8 bytes. The text is repeated past the target and then trimmed, so 4,096
    // bytes is exactly 512 copies.
    const std::string palavra = com_espacos ? "cenoura " : "ab.cd-ef";
    std::string t;
    t.reserve(tamanho);
    while (t.size() < tamanho) t += palavra;
    t.resize(tamanho);
    return t;
}

template <bool COM_ESPACOS>
void rotear_colado(benchmark::State& estado) {
    // The sizes are 4,096, 16,384, 65,536, 262,144 and 1,048,576. SetComplexityN lets the oN fit
    // check that time grows linearly.
    const std::string texto = colado(static_cast<std::size_t>(estado.range(0)), COM_ESPACOS);
    for (auto _ : estado) benchmark::DoNotOptimize(korvane::rotear_pedido(texto));
    estado.SetComplexityN(estado.range(0));
    estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations()) * estado.range(0));
}
BENCHMARK_TEMPLATE(rotear_colado, true)->RangeMultiplier(4)->Range(1 << 12, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK_TEMPLATE(rotear_colado, false)->RangeMultiplier(4)->Range(1 << 12, 1 << 20)->Complexity(benchmark::oN);

void rotear_endereco_colado(benchmark::State& estado) {
    // The prefix is 20 bytes, so the text is N + 20 bytes long, with a single token after the
    // host.
    const std::string texto = "https://example.com/" + std::string(static_cast<std::size_t>(estado.range(0)), 'a');
    for (auto _ : estado) benchmark::DoNotOptimize(korvane::rotear_pedido(texto));
    estado.SetComplexityN(estado.range(0));
}
BENCHMARK(rotear_endereco_colado)->RangeMultiplier(4)->Range(1 << 12, 1 << 20)->Complexity(benchmark::oN);

// ---- a list phrase against the double -----------------------------------------------------

struct Conta {
    // It holds 150 bookmarks with no folder. The folders and permissions stay empty for both
    // benchmarks that use this account.
    Conta() {
        duplo.adicionar_chave("kvn_bench");
        for (int i = 0; i < 150; ++i)
            duplo.adicionar_favorito({.titulo = "Favorito " + std::to_string(i),
                                      .url = "https://f" + std::to_string(i) + ".example"});
    }
    korvane::teste::DuploServico duplo;
    // cliente is declared after duplo, so it is initialized after it and can take duplo.origem().
    // Reordering the members would break this.
    korvane::ClienteApi cliente = korvane::criar_cliente_api("kvn_bench", duplo.origem());
    std::vector<korvane::Pasta> pastas;
    std::optional<std::vector<std::string>> permissoes;
};

Conta& conta() {
    // It is built once and shared by both the dialogue benchmark and the listing-alone benchmark.
    static Conta c;
    return c;
}

void frase_de_lista_pelo_dialogo(benchmark::State& estado) {
    Conta& c = conta();
    const korvane::ContextoConexao conexao{c.cliente, c.pastas, c.permissoes};
    for (auto _ : estado) {
        // Each round times the routing of the phrase together with the dialogue step that answers
        // it.
        auto acao = korvane::rotear_pedido("meus favoritos");
        benchmark::DoNotOptimize(korvane::executar_acao(std::nullopt, conexao, *acao));
    }
}
BENCHMARK(frase_de_lista_pelo_dialogo)->Unit(benchmark::kMicrosecond);

void listagem_sozinha(benchmark::State& estado) {
    Conta& c = conta();
    // This is the listing with no routing or dialogue around it. Its time, set against the
    // dialogue benchmark, separates the listing from the rest.
    for (auto _ : estado)
        benchmark::DoNotOptimize(
            c.cliente.listar_todos_favoritos(korvane::FiltroFavoritos{.ordem = korvane::Ordem::nome}, 5));
}
BENCHMARK(listagem_sozinha)->Unit(benchmark::kMicrosecond);

}  // namespace
