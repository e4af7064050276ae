// The fixture the service client's tests share: a local service double that knows one key,
// and the ways the tests steer it and read what it received.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "duplo_servico.hpp"

namespace korvane::teste {

// A bookmark to seed the double with.
inline FavoritoDuplo favorito_duplo(std::string titulo, std::string url, std::optional<std::uint64_t> pasta = {}) {
    FavoritoDuplo favorito;
    favorito.titulo = std::move(titulo);
    favorito.url = std::move(url);
    favorito.pasta = pasta;
    return favorito;
}

class ClienteContraDuplo : public ::testing::Test {
protected:
    explicit ClienteContraDuplo(const std::string& chave) { duplo.adicionar_chave(chave); }

    // An answer of the double's own choosing for the next request.
    void responder(int status, std::string corpo, std::string tipo = "application/json") {
        Falha falha;
        falha.status = status;
        falha.corpo = std::move(corpo);
        falha.tipo = std::move(tipo);
        duplo.injetar_falha(std::move(falha));
    }

    RequisicaoRecebida ultima() {
        auto lista = duplo.requisicoes();
        EXPECT_FALSE(lista.empty());
        return lista.empty() ? RequisicaoRecebida{} : lista.back();
    }

    // The target (path and query) of every request received, in order.
    std::vector<std::string> alvos() {
        std::vector<std::string> lista;
        for (const auto& pedido : duplo.requisicoes()) lista.push_back(pedido.alvo);
        return lista;
    }

    DuploServico duplo;
};

}  // namespace korvane::teste
