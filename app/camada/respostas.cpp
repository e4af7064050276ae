// What the commands answer: the texts of service and assistant errors, the account summary,
// and the compact JSON of every result.
#include "korvane/app/camada/respostas.hpp"

#include <chrono>
#include <utility>
#include <variant>

#include "korvane/app/camada/aplicacao.hpp"

namespace korvane::app {

// The example prefix comes from PREFIXO_CHAVE, so the hint follows the constant.
std::string texto_prefixo_chave() {
    std::string texto = "A chave começa com ";
    texto += PREFIXO_CHAVE;
    texto += ". Copie de novo em Perfil → Chaves de API.";
    return texto;
}

std::string texto_erro_api(ErroApi erro) {
    // Only an invalid key gets this fixed text; every other API error uses `exibir_erro_api`.
    if (erro.eh<erro_api::ChaveInvalida>()) return std::string(TEXTO_CHAVE_INVALIDA);
    return exibir_erro_api(erro);
}

std::string texto_erro_assistente(ErroAssistente erro) {
    // An API error wrapped in an assistant error takes the same path, so an invalid key reads the
    // same from either kind of command.
    if (auto* api = std::get_if<erro_assistente::Api>(&erro.valor)) return texto_erro_api(std::move(api->erro));
    return exibir_erro_assistente(erro);
}

// Each cell is copied once, under its own lock. With no account, `conectado`, the names and every
// permission stay at EstadoApp's defaults, while the AI fields and `atalho_ok` are always filled.
EstadoApp resumo_estado(const Estado& estado, bool tem_ia) {
    EstadoApp r;
    const std::optional<Eu> conta = estado.conta.copiar();
    const EstadoIa ia = estado.ia.copiar();
    if (conta) {
        r.conectado = true;
        r.apelido = conta->apelido;
        r.nome_chave = conta->chave;
        // Each permission is a single scope check. For example, an account without "notas:ler"
        // gets `pode_notas` false even when it can write favourites.
        r.pode_escrever = permite_escopo(*conta, "favoritos:escrever");
        r.pode_excluir = permite_escopo(*conta, "favoritos:excluir");
        r.pode_notas = permite_escopo(*conta, "notas:ler");
        r.pode_pacotes = permite_escopo(*conta, "pacotes:ler");
        r.pode_pacotes_escrever = permite_escopo(*conta, "pacotes:escrever");
    }
    r.tem_ia = tem_ia;
    r.ia = ia.status;
    r.erro_ia = ia.erro;
    r.atalho_ok = estado.atalho_ok.copiar();
    return r;
}

std::string serializar_estado_app(const EstadoApp& e) {
    std::string texto;
    EscritaObjeto o(texto);
    escrever_bool(o.membro("conectado"), e.conectado);
    escrever_texto_opcional(o.membro("apelido"), e.apelido);
    escrever_texto_opcional(o.membro("nome_chave"), e.nome_chave);
    escrever_bool(o.membro("pode_escrever"), e.pode_escrever);
    escrever_bool(o.membro("pode_excluir"), e.pode_excluir);
    escrever_bool(o.membro("pode_notas"), e.pode_notas);
    escrever_bool(o.membro("pode_pacotes"), e.pode_pacotes);
    escrever_bool(o.membro("pode_pacotes_escrever"), e.pode_pacotes_escrever);
    escrever_bool(o.membro("tem_ia"), e.tem_ia);
    // The AI status goes through its own writer, between `tem_ia` and `erro_ia`, so the member
    // order stays fixed.
    escrever_campo_ia(e.ia, o);
    escrever_texto_opcional(o.membro("erro_ia"), e.erro_ia);
    escrever_bool(o.membro("atalho_ok"), e.atalho_ok);
    o.fechar();
    return texto;
}

std::string serializar_resposta(const Resposta& resposta) {
    std::string texto;
    EscritaObjeto o(texto);
    escrever_saida(resposta.saida, o.membro("saida"));
    escrever_texto_json(o.membro("caminho"), resposta.caminho);
    // This is the duration the command set in `resposta.ms`, typically from `milissegundos_desde`.
    escrever_u64(o.membro("ms"), resposta.ms);
    o.fechar();
    return texto;
}

// A zero or negative elapsed time gives 0. Otherwise the value is truncated, so 1.9 ms gives 1.
std::uint64_t milissegundos_desde(Relogio::time_point inicio) {
    const auto passado = Relogio::now() - inicio;
    if (passado.count() <= 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(passado).count());
}

std::string serializar_tudo(const std::vector<Pasta>& pastas, const std::vector<Favorito>& favoritos) {
    std::string texto;
    EscritaObjeto o(texto);
    // Each list is written with its element writer, inside one object keyed "pastas" and
    // "favoritos".
    escrever_lista(o.membro("pastas"), pastas, escrever_pasta);
    escrever_lista(o.membro("favoritos"), favoritos, escrever_favorito);
    o.fechar();
    return texto;
}

// Unlike `serializar_tudo`, this writes a bare array, not an object.
std::string serializar_favoritos(const std::vector<Favorito>& favoritos) {
    std::string texto;
    escrever_lista(texto, favoritos, escrever_favorito);
    return texto;
}

std::string serializar_notas(const std::vector<PastaNota>& pastas, const std::vector<NotaResumo>& notas,
                             const std::vector<ArquivoNota>& arquivos, const Uso& uso) {
    std::string texto;
    EscritaObjeto o(texto);
    escrever_lista(o.membro("pastas"), pastas, escrever_pasta_nota);
    escrever_lista(o.membro("notas"), notas, escrever_nota_resumo);
    escrever_lista(o.membro("arquivos"), arquivos, escrever_arquivo_nota);
    // Usage is written after the three lists, as the last member.
    escrever_uso(uso, o.membro("uso"));
    o.fechar();
    return texto;
}

std::string serializar_pacotes(const std::vector<PacoteResumo>& pacotes) {
    std::string texto;
    escrever_lista_pacotes_resumo(pacotes, texto);
    return texto;
}

std::string serializar_pacote(const Pacote& pacote) {
    std::string texto;
    escrever_pacote(pacote, texto);
    return texto;
}

// The value is written back as it came, with no reshaping.
std::string serializar_resultado_pastas(const Json& valor) { return escrever_valor_json(valor); }

}  // namespace korvane::app
