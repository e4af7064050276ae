// What the commands answer: the JSON of their results (compact, members in fixed order, absent
// values as null), and the error texts that the page shows unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <korvane/servico/api.hpp>
#include <korvane/assistente/assistente.hpp>
#include <korvane/registros/registros.hpp>

#include "korvane/app/camada/estado.hpp"

namespace korvane::app {

// ---- fixed texts ------------------------------------------------------------------------

inline constexpr std::string_view TEXTO_CHAVE_INVALIDA =
    "Chave inválida, vencida ou revogada. Conecte de novo com uma chave nova.";
inline constexpr std::string_view TEXTO_SEM_CONEXAO = "Conecte sua chave primeiro.";
inline constexpr std::string_view TEXTO_SESSAO_RECUSADA = "O site não aceitou o acesso guardado. Entre de novo.";
inline constexpr std::string_view TEXTO_INDISPONIVEL = "Esta função ainda não está disponível nesta versão.";
inline constexpr std::string_view TEXTO_NADA_PARA_CONFIRMAR = "Nada para confirmar.";
inline constexpr std::string_view TEXTO_FECHANDO = "O Korvane está fechando.";
inline constexpr std::string_view TEXTO_ENDERECO_RECUSADO = "Endereço recusado (só http e https).";
inline constexpr std::string_view TEXTO_IDENTIFICADOR_PACOTE =
    "O identificador é apelido.nome (ex.: exemplo_abc.ferramentas).";
// Followed by the store's description of the failure.
inline constexpr std::string_view TEXTO_SAIDA_SEM_APAGAR =
    "Você saiu, mas o acesso guardado não pôde ser apagado do cofre do sistema e pode voltar na "
    "próxima vez que o Korvane abrir: ";

// Own checks of the folder-tree commands.
inline constexpr std::string_view TEXTO_NOME_PASTA_VAZIO = "Informe o nome da pasta.";
inline constexpr std::string_view TEXTO_TIPO_INVALIDO = "Tipo inválido.";
inline constexpr std::string_view TEXTO_NOME_PACOTE =
    "O nome do pacote só pode ter letras sem acento, números, - e _ (até 50).";
inline constexpr std::string_view TEXTO_ESQUEMA_LINK = "O endereço precisa começar com http:// ou https://.";
inline constexpr std::string_view TEXTO_LINK_NAO_E_SITE = "Esse endereço não parece um site (só http e https).";
inline constexpr std::string_view TEXTO_TITULO_VAZIO = "O título não pode ficar vazio.";
// Put in front of the service's refusal when a folder deletion needs the user's confirmation.
inline constexpr std::string_view PREFIXO_CONFIRMAR = "CONFIRMAR:";

// "A chave começa com <prefixo>. Copie de novo em Perfil → Chaves de API."
std::string texto_prefixo_chave();

// The text of a service error: a refused credential (HTTP 401) becomes TEXTO_CHAVE_INVALIDA,
// every other error its own display text.
std::string texto_erro_api(ErroApi erro);
// The same for an assistant error: a wrapped refused credential becomes TEXTO_CHAVE_INVALIDA,
// every other error its own display text.
std::string texto_erro_assistente(ErroAssistente erro);

// ---- results ----------------------------------------------------------------------------

// The account and capability summary that the page reads.
struct EstadoApp {
    bool conectado = false;
    std::optional<std::string> apelido;
    std::optional<std::string> nome_chave;
    bool pode_escrever = false;
    bool pode_excluir = false;
    bool pode_notas = false;
    bool pode_pacotes = false;
    bool pode_pacotes_escrever = false;
    bool tem_ia = false;
    StatusIa ia = StatusIa::desligada;
    std::optional<std::string> erro_ia;
    bool atalho_ok = false;
    bool operator==(const EstadoApp&) const = default;
};

// Reads the account, then the AI status, then the shortcut flag, each under its own lock;
// never waits for the connection.
EstadoApp resumo_estado(const Estado& estado, bool tem_ia);
std::string serializar_estado_app(const EstadoApp& estado);

// The answer of the commands that produce an assistant reply.
struct Resposta {
    Saida saida;
    std::string caminho = "direto";  // "direto" or "ia"
    std::uint64_t ms = 0;            // whole milliseconds, rounded down
};
std::string serializar_resposta(const Resposta& resposta);
// Whole milliseconds elapsed since `inicio`, rounded down.
std::uint64_t milissegundos_desde(Relogio::time_point inicio);

std::string serializar_tudo(const std::vector<Pasta>& pastas, const std::vector<Favorito>& favoritos);
std::string serializar_favoritos(const std::vector<Favorito>& favoritos);
std::string serializar_notas(const std::vector<PastaNota>& pastas, const std::vector<NotaResumo>& notas,
                             const std::vector<ArquivoNota>& arquivos, const Uso& uso);
std::string serializar_pacotes(const std::vector<PacoteResumo>& pacotes);
std::string serializar_pacote(const Pacote& pacote);
// A value of the service handed back as it came (members in the order read).
std::string serializar_resultado_pastas(const Json& valor);

}  // namespace korvane::app
