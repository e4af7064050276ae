// The command layer as the page drives it, against the local service double: desktop ports
// kept in memory and a fixture that dispatches a command and waits for its one answer.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <korvane/app/camada/aplicacao.hpp>
#include <korvane/app/cofre_memoria.hpp>
#include <korvane/app/camada/estado.hpp>
#include <korvane/app/camada/respostas.hpp>

#include "duplo_servico.hpp"

namespace korvane::teste {

class EventosTeste final : public korvane::app::Eventos {
public:
    void emitir(std::string_view evento, std::string payload) override {
        std::lock_guard t(m_);
        lista_.emplace_back(evento, std::move(payload));
    }
    std::vector<std::pair<std::string, std::string>> lista() const {
        std::lock_guard t(m_);
        return lista_;
    }

private:
    mutable std::mutex m_;
    std::vector<std::pair<std::string, std::string>> lista_;
};

class JanelaTeste final : public korvane::app::Janela {
public:
    void mostrar() override { ++mostradas; }
    void esconder() override { ++escondidas; }
    std::atomic<int> mostradas{0};
    std::atomic<int> escondidas{0};
};

class AreaTeste final : public korvane::app::AreaTransferencia {
public:
    std::optional<std::string> ler() override { return texto; }
    std::expected<void, std::string> escrever(std::string_view t) override {
        if (falha) return std::unexpected(*falha);
        texto = std::string(t);
        return {};
    }
    std::optional<std::string> texto;
    std::optional<std::string> falha;
};

class AbridorTeste final : public korvane::app::Abridor {
public:
    // Called from the command's thread and, for a sign-in's browser, from a worker: a test that
    // dispatches every command at once opens from both.
    std::expected<void, std::string> abrir_endereco(std::string_view e) override {
        const std::lock_guard trava(trava_);
        if (falha) return std::unexpected(*falha);
        enderecos.emplace_back(e);
        return {};
    }
    std::expected<void, std::string> abrir_arquivo(const std::filesystem::path&) override { return {}; }
    std::vector<std::string> enderecos;
    std::optional<std::string> falha;

private:
    std::mutex trava_;
};

class CaminhosTeste final : public korvane::app::Caminhos {
public:
    std::expected<std::filesystem::path, std::string> pasta_cache() override { return std::filesystem::temp_directory_path(); }
};

// Runs the work at once, on whatever thread posts it.
class LacoTeste final : public korvane::app::LacoPrincipal {
public:
    void no_thread_principal(std::function<void()> trabalho) override { trabalho(); }
};

// An origin where nothing listens.
inline std::string origem_fechada() {
    DuploServico d;
    return d.origem();
}

class AppTeste : public testing::Test {
protected:
    AppTeste() {
        duplo.adicionar_chave(ChaveApi{.texto = "kvn_boa", .nome = "minha chave"});
        duplo.adicionar_chave(ChaveApi{.texto = "kvn_outra", .apelido = "outra", .nome = "da outra"});
    }

    // Dispatches and waits for the one answer.
    korvane::app::Resultado chamar(std::string comando, Json argumentos = Json::object()) {
        auto promessa = std::make_shared<std::promise<korvane::app::Resultado>>();
        auto futuro = promessa->get_future();
        const bool conhecido =
            app->despachar_comando({std::move(comando), std::move(argumentos)},
                                   [promessa](korvane::app::Resultado r) { promessa->set_value(std::move(r)); });
        if (!conhecido) return std::unexpected(std::string("<desconhecido>"));
        if (futuro.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "sem resposta";
            return std::unexpected(std::string("<sem resposta>"));
        }
        return futuro.get();
    }

    void conectar(const std::string& chave = "kvn_boa") {
        const auto r = chamar("conectar", {{"chave", chave}});
        ASSERT_TRUE(r) << r.error();
    }

    std::vector<std::string> alvos() const {
        std::vector<std::string> lista;
        for (const auto& r : duplo.requisicoes()) lista.push_back(r.metodo + " " + r.alvo);
        return lista;
    }

    korvane::app::Estado& estado() { return app->estado(); }

    void pendurar_confirmacao(korvane::app::AcaoPendente acao = korvane::pendente::CriarPasta{"Trabalho"}) {
        using korvane::app::Pendente;
        estado().pendente.guardar(Pendente{Pendente::Confirmar{std::move(acao)}, estado().geracao.load()});
    }

    DuploServico duplo;
    EventosTeste eventos;
    JanelaTeste janela;
    AreaTeste area;
    AbridorTeste abridor;
    korvane::app::CofreMemoria cofre;
    CaminhosTeste caminhos;
    LacoTeste laco;
    korvane::app::Portas portas{eventos, janela, area, abridor, cofre, caminhos, laco};
    std::unique_ptr<korvane::app::Aplicacao> app = std::make_unique<korvane::app::Aplicacao>(portas, duplo.origem());
};

}  // namespace korvane::teste
