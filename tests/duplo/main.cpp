// korvane-duplo-servico: runs the local service double on 127.0.0.1 until SIGINT or
// SIGTERM (or, with --ate-stdin-fechar, until standard input closes).
//
//   korvane-duplo-servico [--porta N] (--chave TEXTO [--permissoes a,b,c])...
//                         [--semente ARQUIVO.json] [--lento PREFIXO MS]... [--ate-stdin-fechar]
//                         [--sessao CLIENTE RENOVACAO]... [--registro]
//
// --porta 0 (the default) takes a free port. Once listening, the program prints one line
// "porta N" on standard output. Each --chave adds an API key to the account; --permissoes
// sets the scopes of the key given just before it (default "*"). Without --semente the
// account holds a small demonstration in Portuguese; the seed format is described in
// duplo_semente.cpp. --lento makes every answer to a path that starts with PREFIXO slow: its
// headers leave at once and its body takes MS milliseconds. --sessao makes the browser sign-in
// know the client CLIENTE and accept the refresh token RENOVACAO, as for a site session stored
// by an earlier run. --registro prints "pedido MÉTODO CAMINHO" for each request as it comes
// (within 50 ms). Keys and tokens are never printed.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "duplo_servico.hpp"
#include "duplo_texto.hpp"

namespace {

using korvane::Json;
using namespace korvane::teste;

constexpr const char* NOME = "korvane-duplo-servico";
constexpr const char* USO =
    "uso: korvane-duplo-servico [--porta N] (--chave TEXTO [--permissoes a,b,c])... "
    "[--semente ARQUIVO.json] [--lento PREFIXO MS]... [--ate-stdin-fechar] [--sessao CLIENTE RENOVACAO]... "
    "[--registro]\n";

struct Opcoes {
    std::uint16_t porta = 0;
    std::vector<ChaveApi> chaves;
    std::optional<std::string> semente;
    std::vector<Falha> lentos;
    std::vector<std::pair<std::string, std::string>> sessoes;  // client, refresh token
    bool registro = false;
    bool ate_stdin_fechar = false;
    bool ajuda = false;
};

int falha_de_uso(const std::string& texto) {
    std::cerr << NOME << ": " << texto << "\n" << USO;
    return 2;
}

std::vector<std::string> separar(const std::string& lista) {
    std::vector<std::string> partes;
    std::string atual;
    for (const char c : lista + ",") {
        if (c != ',') {
            atual.push_back(c);
            continue;
        }
        if (!atual.empty()) partes.push_back(atual);
        atual.clear();
    }
    return partes;
}

// Reads the arguments; the error is the text to show.
std::optional<std::string> ler_opcoes(int argc, char** argv, Opcoes& opcoes) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto valor = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--ajuda" || arg == "--help") {
            opcoes.ajuda = true;
        } else if (arg == "--ate-stdin-fechar") {
            opcoes.ate_stdin_fechar = true;
        } else if (arg == "--porta") {
            const auto v = valor();
            const auto n = v ? ler_decimal(*v) : std::nullopt;
            if (!n || *n > 65535) return "--porta precisa de um número de 0 a 65535";
            opcoes.porta = static_cast<std::uint16_t>(*n);
        } else if (arg == "--chave") {
            const auto v = valor();
            if (!v) return "--chave precisa de um texto";
            if (v->empty()) return "a chave não pode ser vazia";
            ChaveApi chave;
            chave.texto = *v;
            chave.nome = "chave local";
            opcoes.chaves.push_back(std::move(chave));
        } else if (arg == "--permissoes") {
            const auto v = valor();
            if (!v) return "--permissoes precisa de uma lista separada por vírgulas";
            if (opcoes.chaves.empty()) return "--permissoes vem depois de uma --chave";
            opcoes.chaves.back().permissoes = separar(*v);
        } else if (arg == "--lento") {
            const auto prefixo = valor();
            const auto ms = valor();
            const auto n = ms ? ler_decimal(*ms) : std::nullopt;
            if (!prefixo || !n || *n > 600000)
                return "--lento precisa de um começo de caminho e de milissegundos (até 600000)";
            opcoes.lentos.push_back(
                Falha{.prefixo = *prefixo, .status = 0, .lento = std::chrono::milliseconds(*n), .persistente = true});
        } else if (arg == "--sessao") {
            const auto cliente = valor();
            const auto renovacao = valor();
            if (!cliente || !renovacao || cliente->empty() || renovacao->empty())
                return "--sessao precisa de um cliente e de um token de renovação";
            opcoes.sessoes.emplace_back(*cliente, *renovacao);
        } else if (arg == "--registro") {
            opcoes.registro = true;
        } else if (arg == "--semente") {
            const auto v = valor();
            if (!v) return "--semente precisa de um arquivo";
            opcoes.semente = *v;
        } else {
            return "opção desconhecida: " + arg;
        }
    }
    if (!opcoes.ajuda && opcoes.chaves.empty()) return "informe ao menos uma --chave";
    return std::nullopt;
}

std::optional<Json> ler_semente(const std::string& caminho, std::string& erro) {
    std::ifstream entrada(caminho, std::ios::binary);
    if (!entrada) {
        erro = "não foi possível ler a semente " + caminho;
        return std::nullopt;
    }
    const std::string texto((std::istreambuf_iterator<char>(entrada)), std::istreambuf_iterator<char>());
    Json semente = profundidade_json(texto) > 64 ? Json(Json::value_t::discarded) : Json::parse(texto, nullptr, false);
    if (semente.is_discarded()) {
        erro = "a semente " + caminho + " não é um JSON válido";
        return std::nullopt;
    }
    return semente;
}

// Waits for SIGINT or SIGTERM, or for the end of standard input when asked to; with `registro`,
// prints each request received meanwhile.
void esperar_fim(int sinais, bool ate_stdin_fechar, const DuploServico& duplo, bool registro) {
    pollfd fds[2] = {{sinais, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const nfds_t quantos = ate_stdin_fechar ? 2 : 1;
    char lixo[4096];
    std::size_t impressos = 0;
    while (true) {
        if (registro) {
            for (const auto& pedido : duplo.requisicoes(impressos)) {
                std::cout << "pedido " << pedido.metodo << " " << pedido.caminho << "\n";
                ++impressos;
            }
            std::cout << std::flush;
        }
        if (poll(fds, quantos, registro ? 50 : -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents & POLLIN) return;
        if (quantos == 2 && fds[1].revents != 0) {
            const ssize_t n = read(STDIN_FILENO, lixo, sizeof lixo);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Block the stop signals before any thread exists, so that every thread inherits the
    // mask and they arrive only through the signalfd below.
    sigset_t mascara;
    sigemptyset(&mascara);
    sigaddset(&mascara, SIGINT);
    sigaddset(&mascara, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &mascara, nullptr) != 0) {
        std::cerr << NOME << ": não foi possível preparar os sinais\n";
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    const int sinais = signalfd(-1, &mascara, SFD_CLOEXEC);
    if (sinais < 0) {
        std::cerr << NOME << ": não foi possível preparar os sinais\n";
        return 1;
    }

    Opcoes opcoes;
    if (const auto erro = ler_opcoes(argc, argv, opcoes)) return falha_de_uso(*erro);
    if (opcoes.ajuda) {
        std::cout << USO;
        return 0;
    }

    std::optional<Json> semente;
    std::string apelido = "demo";
    if (opcoes.semente) {
        std::string erro;
        semente = ler_semente(*opcoes.semente, erro);
        if (!semente) {
            std::cerr << NOME << ": " << erro << "\n";
            return 1;
        }
        if (semente->is_object() && semente->contains("apelido") && (*semente)["apelido"].is_string())
            apelido = (*semente)["apelido"].get<std::string>();
    }

    try {
        DuploServico duplo(OpcoesDuplo{opcoes.porta, apelido});
        if (semente) {
            const auto pasta = std::filesystem::path(*opcoes.semente).parent_path();
            if (auto carregada = duplo.carregar_semente(*semente, pasta); !carregada) {
                std::cerr << NOME << ": semente: " << carregada.error() << "\n";
                return 1;
            }
        } else {
            duplo.carregar_demonstracao();
        }
        for (auto& chave : opcoes.chaves) duplo.adicionar_chave(std::move(chave));
        for (auto& lento : opcoes.lentos) duplo.injetar_falha(std::move(lento));
        for (auto& [cliente, renovacao] : opcoes.sessoes) {
            duplo.adicionar_cliente_oauth(cliente);
            duplo.adicionar_renovacao(std::move(renovacao), std::move(cliente));
        }

        std::cout << "porta " << duplo.porta() << "\n" << std::flush;
        esperar_fim(sinais, opcoes.ate_stdin_fechar, duplo, opcoes.registro);
    } catch (const std::exception& erro) {
        std::cerr << NOME << ": " << erro.what() << "\n";
        return 1;
    }
    close(sinais);
    return 0;
}
