// korvane-modelo-duplo: runs the stand-in model server on 127.0.0.1 until SIGINT or SIGTERM.
//
//   korvane-modelo-duplo [--porta N] [--chave TEXTO] [--roteiro ARQUIVO.json]
//
// Once listening it prints one line "porta N". The script is a JSON array of rules, tried in
// order for each chat request: {"contem": TEXTO, "esquema": NOME, "conteudo": TEXTO,
// "corpo": TEXTO, "status": N, "atraso_ms": N, "atraso_corpo_ms": N}, every member optional
// ("contem": the user message holds this text; "esquema": the name of the answer schema).
// A request no rule matches gets {"acao":"nao_entendi","resposta":"Não entendi."}.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "modelo_duplo.hpp"

namespace {

using Json = nlohmann::ordered_json;
using korvane::teste::RespostaModelo;

constexpr const char* USO = "uso: korvane-modelo-duplo [--porta N] [--chave TEXTO] [--roteiro ARQUIVO.json]\n";

std::optional<RespostaModelo> ler_regra(const Json& v) {
    if (!v.is_object()) return std::nullopt;
    RespostaModelo r;
    auto texto = [&](const char* nome) -> std::optional<std::string> {
        auto it = v.find(nome);
        if (it == v.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto numero = [&](const char* nome, long padrao) -> long {
        auto it = v.find(nome);
        if (it == v.end() || !it->is_number_integer()) return padrao;
        return it->get<long>();
    };
    r.contem = texto("contem");
    r.esquema = texto("esquema");
    r.conteudo = texto("conteudo").value_or("");
    r.corpo = texto("corpo");
    r.status = static_cast<int>(numero("status", 200));
    r.atraso = std::chrono::milliseconds(numero("atraso_ms", 0));
    r.atraso_corpo = std::chrono::milliseconds(numero("atraso_corpo_ms", 0));
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint16_t porta = 0;
    std::optional<std::string> chave;
    std::vector<RespostaModelo> regras;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            std::cerr << USO;
            return 2;
        }
        const std::string valor = argv[++i];
        if (arg == "--porta") {
            porta = static_cast<std::uint16_t>(std::stoul(valor));
        } else if (arg == "--chave") {
            chave = valor;
        } else if (arg == "--roteiro") {
            std::ifstream arquivo(valor);
            const Json lista = Json::parse(std::string(std::istreambuf_iterator<char>(arquivo), {}), nullptr, false);
            if (!lista.is_array()) {
                std::cerr << "korvane-modelo-duplo: o roteiro deve ser uma lista JSON\n";
                return 2;
            }
            for (const auto& item : lista) {
                auto regra = ler_regra(item);
                if (!regra) {
                    std::cerr << "korvane-modelo-duplo: regra inválida no roteiro\n";
                    return 2;
                }
                regras.push_back(std::move(*regra));
            }
        } else {
            std::cerr << USO;
            return 2;
        }
    }

    // Blocked before any thread starts, so only sigwait sees them.
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);

    korvane::teste::DuploModelo duplo(chave, porta);
    for (auto& regra : regras) duplo.adicionar_regra(std::move(regra));
    std::printf("porta %u\n", static_cast<unsigned>(duplo.porta()));
    std::fflush(stdout);
    int sinal = 0;
    sigwait(&sinais, &sinal);
    return 0;
}
