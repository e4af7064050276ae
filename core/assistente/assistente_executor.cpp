// The executor of confirmed writes: one pending write, one request, one result line.
#include <string>
#include <type_traits>

#include "korvane/assistente/assistente.hpp"
#include "korvane/texto/texto.hpp"

namespace korvane {

namespace {

constexpr std::string_view IDENTIFICADOR_INVALIDO = "O identificador é apelido.nome (ex.: exemplo_abc.ferramentas).";

using Resultado = ResultadoAssistente<std::string>;

template <class T>
std::unexpected<ErroAssistente> falha(ResultadoApi<T>& resultado) {
    return std::unexpected(erro_de_api(std::move(resultado.error())));
}

std::string n(std::uint64_t valor) { return std::to_string(valor); }

// A bookmark that goes to a new folder carries the folder's name in "pasta". A name the
// service would read as a folder id (only digits) or as "no folder" ("sem-pasta") would put
// the bookmark somewhere else than the user confirmed, so that folder is looked up in a fresh
// list and, when it is not there, created first; the write then carries its id. As the service
// reads a name, only a top-level folder of that name counts.
std::expected<void, ErroApi> fixar_pasta_nova(const ContextoConexao& conexao, DadosFavorito& dados, bool nova) {
    if (!nova || !dados.pasta || !nome_de_pasta_ambiguo(*dados.pasta)) return {};
    if (auto lidas = recarregar_pastas(conexao); !lidas) return std::unexpected(std::move(lidas.error()));
    if (const Pasta* existente = achar_pasta_no_topo(conexao, *dados.pasta)) {
        dados.pasta = std::to_string(existente->id);
        return {};
    }
    auto criada = conexao.cliente.criar_pasta(*dados.pasta);
    if (!criada) return std::unexpected(std::move(criada.error()));
    dados.pasta = std::to_string(criada->id);
    return {};
}

// Whether this write, when it succeeds, makes, renames or deletes a folder that the kept list
// does not show and that no reload brings in: the notes' folder writes (notes and links share
// the folders). The list is then emptied, so that the next folder look-up reads it again.
bool esvazia_pastas(const AcaoPendente& acao) {
    return std::visit(
        [](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, pendente::CriarNota> || std::is_same_v<T, pendente::EditarNota>) {
                // A folder value that is a name, neither an id nor "sem-pasta": the service makes
                // that folder with the note.
                return a.pasta.has_value() && !nome_de_pasta_ambiguo(*a.pasta);
            } else {
                return std::is_same_v<T, pendente::CriarPastaNota> || std::is_same_v<T, pendente::RenomearPastaNota> ||
                       std::is_same_v<T, pendente::ExcluirPastaNota> || std::is_same_v<T, pendente::NomearSemPastaNota>;
            }
        },
        acao);
}

Resultado executar(const ContextoConexao& c, pendente::AdicionarLink& a) {
    if (auto fixada = fixar_pasta_nova(c, a.dados, a.nova); !fixada) return std::unexpected(erro_de_api(fixada.error()));
    auto salvo = c.cliente.criar_favorito(a.dados);
    if (!salvo) return falha(salvo);
    return "Adicionado: " + nome_de_fora(salvo->titulo) + sufixo_em_pasta(*salvo);
}

Resultado executar(const ContextoConexao& c, pendente::EditarLink& a) {
    const bool so_pasta = a.dados.pasta && !a.dados.titulo && !a.dados.url;
    const bool so_titulo = a.dados.titulo && !a.dados.url && !a.dados.pasta;
    if (auto fixada = fixar_pasta_nova(c, a.dados, a.nova); !fixada) return std::unexpected(erro_de_api(fixada.error()));
    auto salvo = c.cliente.atualizar_favorito(a.favorito.id, a.dados);
    if (!salvo) return falha(salvo);
    if (so_pasta) return "Movido: " + nome_de_fora(salvo->titulo) + sufixo_em_pasta(*salvo);
    if (so_titulo) return "Renomeado: " + nome_de_fora(salvo->titulo);
    return "Salvo: " + nome_de_fora(salvo->titulo) + sufixo_em_pasta(*salvo);
}

Resultado executar(const ContextoConexao& c, pendente::CriarPasta& a) {
    auto pasta = c.cliente.criar_pasta(a.nome);
    if (!pasta) return falha(pasta);
    return "Pasta criada: " + nome_de_fora(pasta->nome);
}

Resultado executar(const ContextoConexao& c, pendente::RenomearPasta& a) {
    auto pasta = c.cliente.renomear_pasta(a.pasta.id, a.nome);
    if (!pasta) return falha(pasta);
    return "Pasta renomeada: " + nome_de_fora(pasta->nome);
}

Resultado executar(const ContextoConexao& c, pendente::ExcluirLink& a) {
    auto excluido = c.cliente.excluir_favorito(a.favorito.id);
    if (!excluido) return falha(excluido);
    return "Excluído: " + nome_de_fora(excluido->titulo);
}

Resultado executar(const ContextoConexao& c, pendente::ExcluirPasta& a) {
    auto excluida = c.cliente.excluir_pasta(a.pasta.id, a.pasta.links != 0);
    if (!excluida) return falha(excluida);
    const std::uint64_t links = excluida->links_excluidos;
    std::string texto = "Pasta excluída: " + nome_de_fora(excluida->nome);
    if (links == 1)
        texto += " (com 1 favorito)";
    else if (links > 1)
        texto += " (com " + n(links) + " favoritos)";
    return texto;
}

Resultado executar(const ContextoConexao& c, pendente::CriarNota& a) {
    auto nota = c.cliente.criar_nota(a.titulo, a.conteudo, a.pasta);
    if (!nota) return falha(nota);
    if (!nota->pasta) return "Nota criada: " + nome_de_fora(nota->titulo);
    return "Nota criada: " + nome_de_fora(nota->titulo) + " (em " + nome_de_fora(nota->pasta->nome) + ")";
}

Resultado executar(const ContextoConexao& c, pendente::AcrescentarNota& a) {
    auto nota = c.cliente.atualizar_nota(a.nota.id, std::nullopt, std::nullopt,
                                         ConteudoNota{std::move(a.texto), ModoNota::acrescentar});
    if (!nota) return falha(nota);
    return "Acrescentado na nota " + nome_de_fora(nota->titulo);
}

Resultado executar(const ContextoConexao& c, pendente::EditarNota& a) {
    auto atual = c.cliente.obter_nota(a.nota.id);
    if (!atual) return falha(atual);
    if (atual->conteudo != a.nota.conteudo) return std::unexpected(ErroAssistente{erro_assistente::NotaMudou{}});
    std::optional<ConteudoNota> conteudo;
    if (a.conteudo != atual->conteudo) conteudo = ConteudoNota{std::move(a.conteudo), ModoNota::substituir};
    auto nota = c.cliente.atualizar_nota(a.nota.id, a.titulo, a.pasta, conteudo);
    if (!nota) return falha(nota);
    return "Nota atualizada: " + nome_de_fora(nota->titulo);
}

Resultado executar(const ContextoConexao& c, pendente::CriarPastaNota& a) {
    auto pasta = c.cliente.criar_pasta_notas(a.nome);
    if (!pasta) return falha(pasta);
    return "Pasta de notas criada: " + nome_de_fora(pasta->nome);
}

Resultado executar(const ContextoConexao& c, pendente::RenomearPastaNota& a) {
    auto pasta = c.cliente.renomear_pasta_notas(a.pasta.id, a.nome);
    if (!pasta) return falha(pasta);
    return "Pasta de notas renomeada: " + nome_de_fora(pasta->nome);
}

Resultado executar(const ContextoConexao& c, pendente::ExcluirPastaNota& a) {
    auto excluida = c.cliente.excluir_pasta_notas(a.pasta.id, a.pasta.notas != 0 || a.pasta.arquivos != 0);
    if (!excluida) return falha(excluida);
    std::vector<std::string> partes;
    if (excluida->notas_excluidas == 1) partes.emplace_back("1 nota");
    if (excluida->notas_excluidas > 1) partes.push_back(n(excluida->notas_excluidas) + " notas");
    if (excluida->arquivos_excluidos == 1) partes.emplace_back("1 arquivo");
    if (excluida->arquivos_excluidos > 1) partes.push_back(n(excluida->arquivos_excluidos) + " arquivos");
    std::string texto = "Pasta de notas excluída: " + nome_de_fora(excluida->nome);
    if (partes.empty()) return texto;
    texto += " (com " + partes[0];
    if (partes.size() > 1) texto += " e " + partes[1];
    return texto + ")";
}

Resultado executar(const ContextoConexao& c, pendente::NomearSemPastaNota& a) {
    auto pasta = c.cliente.nomear_sem_pasta_notas(a.nome);
    if (!pasta) return falha(pasta);
    std::string texto = "Pasta de notas criada: " + nome_de_fora(pasta->nome) + " (com " + n(pasta->notas) + " notas";
    if (pasta->arquivos != 0) texto += " e " + n(pasta->arquivos) + " arquivos";
    return texto + ")";
}

Resultado executar(const ContextoConexao& c, pendente::MoverNota& a) {
    auto nota = c.cliente.atualizar_nota(a.nota.id, std::nullopt, texto_numero_ou(a.pasta, "sem-pasta"), std::nullopt);
    if (!nota) return falha(nota);
    return "Nota movida: " + nome_de_fora(nota->titulo) + " → " + nome_de_fora(a.destino);
}

Resultado executar(const ContextoConexao& c, pendente::MoverArquivoNota& a) {
    auto arquivo = c.cliente.mover_arquivo_nota(a.arquivo.id, a.pasta);
    if (!arquivo) return falha(arquivo);
    return "Movido: " + nome_de_fora(arquivo->nome) + " → " + nome_de_fora(a.destino);
}

Resultado executar(const ContextoConexao& c, pendente::ExcluirArquivoNota& a) {
    auto feito = c.cliente.excluir_arquivo_nota(a.arquivo.id);
    if (!feito) return falha(feito);
    return "Excluído: " + nome_de_fora(a.arquivo.nome);
}

Resultado executar(const ContextoConexao& c, pendente::RenomearNota& a) {
    auto nota = c.cliente.atualizar_nota(a.nota.id, a.titulo, std::nullopt, std::nullopt);
    if (!nota) return falha(nota);
    return "Nota renomeada: " + nome_de_fora(nota->titulo);
}

Resultado executar(const ContextoConexao& c, pendente::ExcluirNota& a) {
    auto feito = c.cliente.excluir_nota(a.nota.id);
    if (!feito) return falha(feito);
    return "Nota excluída: " + nome_de_fora(a.nota.titulo);
}

Resultado executar(const ContextoConexao& c, pendente::CriarPacote& a) {
    std::optional<std::string> descricao;
    if (!a.descricao.empty()) descricao = a.descricao;
    auto pacote = c.cliente.criar_pacote(a.nome, descricao,
                                         a.pasta ? std::optional<std::uint64_t>(a.pasta->id) : std::nullopt);
    if (!pacote) return falha(pacote);
    return "Pacote criado: " + nome_de_fora(pacote->identificador) + " (" + n(pacote->links) + " links)";
}

// The identifier goes into the request path unescaped: it is checked again here, whatever
// the step that built the record did.
std::optional<ErroAssistente> recusar_identificador(std::string_view identificador) {
    if (validar_identificador_pacote(identificador)) return std::nullopt;
    return erro_de_api(ErroApi{erro_api::Invalido{std::string(IDENTIFICADOR_INVALIDO)}});
}

Resultado executar(const ContextoConexao& c, pendente::CarregarPacote& a) {
    if (auto erro = recusar_identificador(a.identificador)) return std::unexpected(std::move(*erro));
    auto carga = c.cliente.carregar_pacote(a.identificador);
    if (!carga) return falha(carga);
    return descrever_carga_pacote(*carga);
}

Resultado executar(const ContextoConexao& c, pendente::ExcluirPacote& a) {
    if (auto erro = recusar_identificador(a.identificador)) return std::unexpected(std::move(*erro));
    auto feito = c.cliente.excluir_pacote(a.identificador);
    if (!feito) return falha(feito);
    return "Pacote excluído: " + nome_de_fora(a.identificador);
}

}  // namespace

ResultadoAssistente<std::string> executar_acao_pendente(const ContextoConexao& conexao, AcaoPendente acao) {
    const bool recarregar = recarrega_pastas(acao);
    const bool esvaziar = esvazia_pastas(acao);
    auto resultado = std::visit([&](auto& a) { return executar(conexao, a); }, acao);
    if (!resultado && conexao.pastas_vencidas != nullptr) {
        // The refusal may be the account's folders having changed ("A pasta 8 não existe."),
        // and a write whose answer was lost may have been applied: the next look-up reads
        // the list again, so that trying again can succeed.
        conexao.pastas_vencidas->store(true);
    } else if (resultado && recarregar) {
        // The write has happened, so the kept list is out of date until the reload succeeds: a
        // failed one leaves it marked (or, with no mark to set, empty), and the next look-up
        // reads it again instead of resolving names against the folders as they were.
        if (conexao.pastas_vencidas != nullptr) conexao.pastas_vencidas->store(true);
        if (!recarregar_pastas(conexao) && conexao.pastas_vencidas == nullptr) conexao.pastas.clear();
    } else if (resultado && esvaziar) {
        conexao.pastas.clear();
    }
    return resultado;
}

}  // namespace korvane
