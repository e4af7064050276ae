// The command layer as the page drives it, against the local service double: a fixture with the
// in-memory desktop ports that dispatches a command and waits for its one answer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <korvane/app/camada/aplicacao.hpp>
#include <korvane/app/camada/estado.hpp>
#include <korvane/app/camada/respostas.hpp>

#include "duplo_servico.hpp"
#include "portas_memoria.hpp"

namespace korvane::teste {

// An origin where nothing listens.
inline std::string origem_fechada() {
    // The double goes out of scope when the function returns, so the origin it gave no longer has
    // a listener.
    DuploServico d;
    return d.origem();
}

// Two keys carry names, and the second also an alias, so tests can tell which account a connection
// uses.
class AppTeste : public testing::Test, protected PortasMemoria {
protected:
    AppTeste() {
        duplo.adicionar_chave(ChaveApi{.texto = "kvn_boa", .nome = "minha chave"});
        duplo.adicionar_chave(ChaveApi{.texto = "kvn_outra", .apelido = "outra", .nome = "da outra"});
    }

    // Dispatches and waits for the one answer.
    korvane::app::Resultado chamar(std::string comando, Json argumentos = Json::object()) {
        auto promessa = std::make_shared<std::promise<korvane::app::Resultado>>();
        auto futuro = promessa->get_future();
        // An unknown command yields the sentinel "<desconhecido>" instead of a failure, so tests
        // can assert that a name is rejected.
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

    // Unlike AppConfirmar's helper, the connection's requests stay recorded.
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

    // Defaults to creating the folder "Trabalho", stamped with the current generation so it
    // belongs to the connected account.
    void pendurar_confirmacao(korvane::app::AcaoPendente acao = korvane::pendente::CriarPasta{"Trabalho"}) {
        using korvane::app::Pendente;
        estado().pendente.guardar(Pendente{Pendente::Confirmar{std::move(acao)}, estado().geracao.load()});
    }

    DuploServico duplo;
    // Declared after `duplo`, so it is destroyed first and never outlives the double it talks to.
    std::unique_ptr<korvane::app::Aplicacao> app = std::make_unique<korvane::app::Aplicacao>(portas, duplo.origem());
};

}  // namespace korvane::teste
