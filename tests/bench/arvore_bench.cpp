// The folder tree of a large account (20,000 links in 2,000 folders four levels deep, 5,000
// notes, 500 files) read from the local service double as the `arvore` command reads it: the
// request, its answer read into a tree and written again as the text the page receives.
// - the command's work (GET /arvore through the service client, then the text for the page):
//   its CPU time is the benchmark thread's, as the double answers on threads of its own; the
//   same run timed with the whole process's CPU adds the double's;
// - the same request with plain libcurl, reading nothing: the double's answer and the transfer;
// - nlohmann::json::parse of the same answer body, the floor of any reader of it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#if __has_include("duplo_servico.hpp")
#include "curl_cru.hpp"
#include "duplo_servico.hpp"
#include "korvane/registros/json.hpp"
#include "korvane/servico/api.hpp"

namespace {

constexpr const char* CHAVE = "chave-bench";
constexpr int ESCALA = 10;

// The account of the page measurements (tests/pagina/contas.mjs, contaGrande(10)).
korvane::teste::DuploServico& duplo() {
    static std::unique_ptr<korvane::teste::DuploServico> servico = [] {
        auto novo = std::make_unique<korvane::teste::DuploServico>();
        novo->adicionar_chave(CHAVE);
        novo->definir_max_niveis(4);
        struct Pendente {
            std::optional<std::uint64_t> pai;
            std::string nome;
            int nivel;
        };
        std::vector<Pendente> pilha;
        for (int i = 5 * ESCALA; i >= 1; --i) pilha.push_back({std::nullopt, "Pasta " + std::to_string(i), 1});
        std::vector<std::uint64_t> pastas;
        while (!pilha.empty()) {
            const Pendente p = pilha.back();
            pilha.pop_back();
            const auto id = novo->adicionar_pasta(p.nome, p.pai);
            pastas.push_back(id);
            if (p.nivel < 4)
                for (int i = 3; i >= 1; --i) pilha.push_back({id, p.nome + "." + std::to_string(i), p.nivel + 1});
        }
        const std::size_t n = pastas.size();
        const char* temas[] = {"café", "música", "código", "viagem"};
        for (int i = 0; i < 2000 * ESCALA; ++i) {
            korvane::teste::FavoritoDuplo f;
            f.titulo = "Link número " + std::to_string(i) + " sobre " + temas[i % 4];
            f.url = "https://site" + std::to_string(i % 97) + ".example.com/pagina/" + std::to_string(i);
            f.pasta = pastas[std::size_t(i) % n];
            novo->adicionar_favorito(std::move(f));
        }
        for (int i = 0; i < 500 * ESCALA; ++i) {
            korvane::teste::NotaDuplo nota;
            nota.titulo = "Nota " + std::to_string(i);
            nota.conteudo = "Texto de " + nota.titulo;
            if (i % 5 != 0) nota.pasta = pastas[std::size_t(i) * 7 % n];
            nota.atualizada_em = "2026-03-0" + std::to_string(1 + i % 9) + "T10:00:00Z";
            novo->adicionar_nota(std::move(nota));
        }
        for (int i = 0; i < 50 * ESCALA; ++i) {
            korvane::teste::ArquivoDuplo a;
            a.nome = "arquivo-" + std::to_string(i) + (i % 2 ? ".pdf" : ".png");
            a.bytes = i % 2 ? std::string("%PDF-1.4\n%%EOF\n") : std::string("\x89PNG\r\n\x1a\n", 8);
            a.pasta = pastas[std::size_t(i) * 13 % n];
            novo->adicionar_arquivo(std::move(a));
        }
        return novo;
    }();
    return *servico;
}

void BM_ArvoreComando(benchmark::State& estado) {
    auto& servico = duplo();
    const korvane::ClienteApi cliente = korvane::criar_cliente_api(CHAVE, servico.origem());
    std::size_t bytes = 0;
    for (auto _ : estado) {
        auto lido = cliente.requisicao_bruta("GET", "/arvore", {}, std::nullopt);
        if (!lido) {
            estado.SkipWithError("a árvore não veio");
            break;
        }
        const std::string texto = korvane::escrever_valor_json(lido->dados);
        bytes = texto.size();
        benchmark::DoNotOptimize(texto.data());
        estado.PauseTiming();
        servico.limpar_requisicoes();
        estado.ResumeTiming();
    }
    estado.counters["bytes_para_a_pagina"] = benchmark::Counter(static_cast<double>(bytes));
}
BENCHMARK(BM_ArvoreComando)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArvoreComando)->Name("BM_ArvoreComando_comDuplo")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_ArvoreCurlCru(benchmark::State& estado) {
    auto& servico = duplo();
    korvane::bench::CurlCru cru(CHAVE);
    const std::string url = servico.base_api() + "/arvore";
    for (auto _ : estado) {
        if (!cru.buscar(url)) {
            estado.SkipWithError("pedido falhou");
            break;
        }
        benchmark::DoNotOptimize(cru.corpo.data());
        estado.PauseTiming();
        servico.limpar_requisicoes();
        estado.ResumeTiming();
    }
    estado.counters["bytes_do_corpo"] = benchmark::Counter(static_cast<double>(cru.corpo.size()));
}
BENCHMARK(BM_ArvoreCurlCru)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArvoreCurlCru)->Name("BM_ArvoreCurlCru_comDuplo")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_ArvoreJsonParse(benchmark::State& estado) {
    korvane::bench::CurlCru cru(CHAVE);
    if (!cru.buscar(duplo().base_api() + "/arvore")) {
        estado.SkipWithError("pedido falhou");
        return;
    }
    duplo().limpar_requisicoes();
    for (auto _ : estado) {
        auto valor = nlohmann::json::parse(cru.corpo);
        benchmark::DoNotOptimize(valor);
    }
    estado.counters["bytes_do_corpo"] = benchmark::Counter(static_cast<double>(cru.corpo.size()));
}
BENCHMARK(BM_ArvoreJsonParse)->Unit(benchmark::kMillisecond);

}  // namespace

#else

namespace {
void BM_ArvoreComando(benchmark::State& estado) {
    for (auto _ : estado) {
    }
    estado.SkipWithError("o serviço local de teste não está ligado a este benchmark");
}
BENCHMARK(BM_ArvoreComando);
}  // namespace

#endif
