// The checks of every manual-view operation and the write each one proposes.
#include "korvane/manual/executor.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "korvane/assistente/salvar_site.hpp"
#include "korvane/servico/titulo.hpp"
#include "korvane/texto/texto.hpp"

namespace korvane {

namespace {

// Each of these texts is a refusal. recusar turns it into a message step on the success side of
// Resultado, so the user sees it but it is not an ErroAssistente.
constexpr std::string_view PASTA_SUMIU = "Essa pasta não existe mais.";
constexpr std::string_view PASTA_NOTA_SUMIU = "Essa pasta de notas não existe mais.";
constexpr std::string_view TITULO_VAZIO = "O título não pode ficar vazio.";
constexpr std::string_view NADA_MUDOU = "Nada mudou.";
constexpr std::string_view NOME_DA_PASTA = "Qual o nome da pasta?";
constexpr std::string_view PASTA_NOTA_REPETIDA = "Você já tem uma pasta de notas com esse nome.";
constexpr std::string_view NAO_PARECE_SITE = "Esse endereço não parece um site (só http e https).";
constexpr std::string_view LINK_NA_PASTA = "O link já está nessa pasta.";
constexpr std::string_view NOTA_NA_PASTA = "A nota já está nessa pasta.";
constexpr std::string_view ARQUIVO_NA_PASTA = "O arquivo já está nessa pasta.";
constexpr std::string_view NADA_PARA_ACRESCENTAR = "Nada para acrescentar.";
constexpr std::string_view NOTA_LONGA_DEMAIS =
    "A nota passou de 100.000 caracteres. Encurte o texto para salvar.";
constexpr std::string_view SEM_EXCLUIR =
    "Sua chave não pode excluir. Crie uma com \"Excluir um favorito ou uma pasta\".";
constexpr std::string_view SEM_EXCLUIR_NOTAS = "Sua chave não pode excluir notas. Crie uma com \"Excluir uma nota\".";
constexpr std::string_view SEM_EXCLUIR_ARQUIVOS =
    "Sua chave não pode excluir notas nem arquivos. Crie uma com \"Excluir uma nota\".";
constexpr std::string_view SEM_PACOTES =
    "Seu acesso não pode criar nem carregar pacotes. Se entrou pelo site, saia e entre de novo para autorizar "
    "\"Criar e carregar pacotes\"; se usa chave, crie uma com essa permissão.";
constexpr std::string_view NOME_PACOTE_INVALIDO =
    "O nome do pacote só pode ter letras sem acento, números, - e _ (até 50).";
constexpr std::string_view LIMITE_DE_PACOTES = "Você já tem 10 pacotes, o limite. Apague um pelo site para criar outro.";
constexpr std::string_view PACOTE_REPETIDO = "Você já tem um pacote com esse nome.";
constexpr std::string_view SEM_PACOTE_DE_PASTA =
    "O site ainda não aceita criar pacote de uma pasta pelo app. Use \"Exportar pasta\" no site.";
constexpr std::string_view PASTA_SEM_LINKS = "Essa pasta não tem links.";
constexpr std::string_view SEM_FAVORITOS = "Você ainda não tem favoritos.";
constexpr std::string_view IDENTIFICADOR_INVALIDO = "O identificador é apelido.nome (ex.: exemplo_abc.ferramentas).";
constexpr std::string_view PACOTE_VAZIO = "Esse pacote está vazio.";
constexpr std::string_view SO_PACOTES_SEUS = "Só dá para excluir pacotes seus.";
constexpr std::string_view SEM_EXCLUIR_PACOTE =
    "O site ainda não aceita excluir pacote pelo app. Exclua em Pacotes, no site.";
// Shown under the question of a link taken from the clipboard, so that it is never saved
// without the user seeing it.
constexpr std::string_view LINK_COPIADO = "O link veio da área de transferência.";

using Resultado = ResultadoAssistente<Passo>;

// confirmar wraps the proposed write in a passo::Confirmar step and writes nothing itself. recusar
// answers with a plain message step. falha puts an ErroApi on the failed side through erro_de_api.
Resultado confirmar(AcaoPendente acao) { return Passo{passo::Confirmar{std::move(acao)}}; }
Resultado recusar(std::string_view texto) { return saida_mensagem(texto); }
std::unexpected<ErroAssistente> falha(ErroApi erro) { return std::unexpected(erro_de_api(std::move(erro))); }

// Trimming comes before cutting, so leading blanks do not use up the limit. The limit counts
// characters, not bytes: with a limit of 3, "  abcd " gives "abc".
std::string aparado(std::string_view texto) { return std::string(aparar_espacos(texto)); }
std::string aparado_cortado(std::string_view texto, std::size_t limite) { return cortar(aparar_espacos(texto), limite); }

// A note's text past the limit is refused (NOTA_LONGA_DEMAIS) rather than cut: cutting it
// would lose what the person wrote at its end.
bool longa_demais(std::string_view texto) { return cortar(texto, LIMITE_TEXTO_NOTA).size() != texto.size(); }

// The folder id of an item's folder reference, or none when the item sits in no folder. Comparing
// it with op.pasta tells whether a move changes anything, and none equals none.
std::optional<std::uint64_t> id_da_pasta(const std::optional<PastaRef>& pasta) {
    return pasta ? std::optional<std::uint64_t>(pasta->id) : std::nullopt;
}

// ---- links and bookmark folders -------------------------------------------------------------

// The folder chosen by `id`, or the operation's answer: "Essa pasta não existe mais.", or the
// error of a failed read. A list that this operation did not read itself is read once more
// before the folder counts as gone.
std::expected<const Pasta*, Resultado> pasta_escolhida(const ContextoConexao& c, std::uint64_t id, bool lida_agora) {
    // The single wanted id is handed to conhecer_pastas as a one-element span. A failed read
    // becomes this operation's error, not a refusal.
    if (auto lidas = conhecer_pastas(c, {&id, 1}, lida_agora); !lidas)
        return std::unexpected<Resultado>(falha(std::move(lidas.error())));
    const Pasta* pasta = achar_pasta_por_id(c, id);
    // A folder absent after the read is a refusal message, so the user is told rather than shown
    // an API error.
    if (!pasta) return std::unexpected(recusar(PASTA_SUMIU));
    return pasta;
}

// AdicionarLink checks a folder picked by id before anything else, has guardar_site build the
// step, then patches the pending add with the exact destination. `copiado` is the clipboard text,
// used only when the typed address is empty after trimming.
Resultado executar(const ContextoConexao& c, manual::AdicionarLink& op, std::optional<std::string>& copiado) {
    // lida_agora tells whether this call has just read the folder list. pasta_escolhida uses it to
    // decide whether a second read is needed.
    auto lida_agora = garantir_pastas(c);
    if (!lida_agora) return falha(std::move(lida_agora.error()));
    std::optional<Pasta> escolhida;
    if (op.pasta) {
        auto pasta = pasta_escolhida(c, *op.pasta, *lida_agora);
        if (!pasta) return std::move(pasta.error());
        escolhida = **pasta;
    }
    Acao acao = nova_acao(TipoAcao::adicionar);
    acao.url = aparado(op.url);
    acao.titulo = aparado(op.titulo);
    // The action's folder name is the chosen folder's name, else the trimmed new-folder name, else
    // "sem pasta". For example, a pasta_nova of "  Receitas " gives "Receitas", and "   " gives
    // "sem pasta".
    if (escolhida)
        acao.pasta = escolhida->nome;
    else if (acao.pasta = aparado(op.pasta_nova); acao.pasta.empty())
        acao.pasta = "sem pasta";
    // An empty trimmed address means the link is to come from the clipboard. Only then is
    // `copiado` passed on, and only then is LINK_COPIADO added.
    const bool do_copiado = acao.url.empty();

    auto passo = guardar_site(c, acao, do_copiado ? copiado : std::optional<std::string>());
    // A refusal or error from guardar_site goes back unchanged.
    if (!passo) return passo;
    auto* confirmacao = std::get_if<passo::Confirmar>(&*passo);
    auto* adicionar = confirmacao ? std::get_if<pendente::AdicionarLink>(&confirmacao->acao) : nullptr;
    // Any step other than a confirmation of pendente::AdicionarLink, such as a message, is
    // returned as guardar_site built it. Only a pending add is patched.
    if (!adicionar) return passo;
    // The folder picked by id, whatever folder of the same name the step found first; a name
    // typed as a new folder is a top-level folder's, never a subfolder that happens to share it
    // (those are picked from the list).
    DestinoPasta destino = escolhida ? DestinoPasta{std::to_string(escolhida->id), escolhida->nome, false}
                                     : resolver_pasta_no_topo(c, acao.pasta);
    adicionar->dados.pasta = std::move(destino.pasta);
    adicionar->nome_pasta = std::move(destino.nome_pasta);
    adicionar->nova = destino.nova;
    // The clipboard note goes below any warning the step already had, on its own line, so an
    // earlier warning is kept.
    if (do_copiado) adicionar->aviso = adicionar->aviso ? *adicionar->aviso + "\n" + std::string(LINK_COPIADO)
                                                        : std::string(LINK_COPIADO);
    return passo;
}

// EditarLink fills DadosFavorito only with the fields that differ from the stored bookmark. When
// title, address and folder are all unchanged, the answer is NADA_MUDOU.
Resultado executar(const ContextoConexao& c, manual::EditarLink& op) {
    std::string titulo = aparado_cortado(op.titulo, LIMITE_TITULO);
    if (titulo.empty()) return recusar(TITULO_VAZIO);
    std::string url = completar_url(op.url);
    if (contem_espaco(url) || !validar_url_site(url)) return recusar(NAO_PARECE_SITE);
    // Title and address are checked before the folder list is read, so a bad input costs no
    // request.
    auto lida_agora = garantir_pastas(c);
    if (!lida_agora) return falha(std::move(lida_agora.error()));
    std::optional<std::string> nome_pasta;
    if (op.pasta) {
        auto pasta = pasta_escolhida(c, *op.pasta, *lida_agora);
        if (!pasta) return std::move(pasta.error());
        nome_pasta = (*pasta)->nome;
    }
    const auto atual = id_da_pasta(op.favorito.pasta);
    DadosFavorito dados;
    if (titulo != op.favorito.titulo) dados.titulo = std::move(titulo);
    if (url != op.favorito.url) dados.url = std::move(url);
    // The folder value is included only when the destination differs from the bookmark's current
    // folder. Moving a bookmark that is already in no folder to no folder sends nothing.
    dados.pasta = texto_pasta(op.pasta != atual, op.pasta);
    if (!dados.titulo && !dados.url && !dados.pasta) return recusar(NADA_MUDOU);
    // The pending edit carries the bookmark as it was read, the changed fields and, when a folder
    // was picked by id, that folder's name.
    return confirmar(pendente::EditarLink{std::move(op.favorito), std::move(dados), std::move(nome_pasta), false});
}

// A move to the folder the bookmark already sits in is refused before any request. This includes
// moving a loose bookmark to no folder.
Resultado executar(const ContextoConexao& c, manual::MoverLink& op) {
    if (op.pasta == id_da_pasta(op.favorito.pasta)) return recusar(LINK_NA_PASTA);
    auto lida_agora = garantir_pastas(c);
    if (!lida_agora) return falha(std::move(lida_agora.error()));
    std::optional<std::string> nome_pasta;
    if (op.pasta) {
        auto pasta = pasta_escolhida(c, *op.pasta, *lida_agora);
        if (!pasta) return std::move(pasta.error());
        nome_pasta = (*pasta)->nome;
    }
    DadosFavorito dados;
    // The folder value is always sent for a move: the folder number as text, or "sem-pasta" when
    // op.pasta is none.
    dados.pasta = texto_numero_ou(op.pasta, "sem-pasta");
    return confirmar(pendente::EditarLink{std::move(op.favorito), std::move(dados), std::move(nome_pasta), false});
}

// Deletion is refused locally, before any request, when the access lacks "favoritos:excluir".
Resultado executar(const ContextoConexao& c, manual::ExcluirLink& op) {
    if (!tem_permissao(c, "favoritos:excluir")) return recusar(SEM_EXCLUIR);
    return confirmar(pendente::ExcluirLink{std::move(op.favorito)});
}

// The folder list is made ready first. passo_criar_pasta then builds the step from an Acao of type
// criar_pasta holding the trimmed name.
Resultado executar(const ContextoConexao& c, manual::CriarPasta& op) {
    if (auto lidas = garantir_pastas(c); !lidas) return falha(std::move(lidas.error()));
    Acao acao = nova_acao(TipoAcao::criar_pasta);
    acao.pasta = aparado(op.nome);
    return passo_criar_pasta(c, acao);
}

// The folder is looked up before the name is judged, so a gone folder answers PASTA_SUMIU even
// when the new name is empty. An empty name or the current name gives NADA_MUDOU.
Resultado executar(const ContextoConexao& c, manual::RenomearPasta& op) {
    auto lida_agora = garantir_pastas(c);
    if (!lida_agora) return falha(std::move(lida_agora.error()));
    std::string nome = aparado_cortado(op.nome, LIMITE_NOME_PASTA);
    auto pasta = pasta_escolhida(c, op.pasta, *lida_agora);
    if (!pasta) return std::move(pasta.error());
    if (nome.empty() || nome == (*pasta)->nome) return recusar(NADA_MUDOU);
    return confirmar(pendente::RenomearPasta{**pasta, std::move(nome)});
}

// Permission is checked before the list is read again, so access without delete rights costs no
// request.
Resultado executar(const ContextoConexao& c, manual::ExcluirPasta& op) {
    if (!tem_permissao(c, "favoritos:excluir")) return recusar(SEM_EXCLUIR);
    // Always afresh, so that the number of links in the question is current.
    if (auto lidas = recarregar_pastas(c); !lidas) return falha(std::move(lidas.error()));
    const Pasta* pasta = achar_pasta_por_id(c, op.pasta);
    if (!pasta) return recusar(PASTA_SUMIU);
    return confirmar(pendente::ExcluirPasta{*pasta});
}

// ---- notes, notes folders and note files ---------------------------------------------------

Resultado executar(const ContextoConexao& c, manual::CriarNota& op) {
    // Title and text are trimmed before the length check, so trailing blanks do not count toward
    // LIMITE_TEXTO_NOTA.
    Acao acao = nova_acao(TipoAcao::criar_nota);
    acao.nota_titulo = aparado(op.titulo);
    acao.nota_texto = aparado(op.texto);
    if (longa_demais(acao.nota_texto)) return recusar(NOTA_LONGA_DEMAIS);
    // passo_criar_nota judges the title and text. The note folder is resolved only when it
    // proposes a CriarNota, so a refused note makes no folder request.
    Passo passo = passo_criar_nota(acao);
    auto* confirmacao = std::get_if<passo::Confirmar>(&passo);
    auto* criar = confirmacao ? std::get_if<pendente::CriarNota>(&confirmacao->acao) : nullptr;
    if (!criar) return passo;
    auto alvo = achar_ou_criar_pasta_nota(op.pasta, op.pasta_nova, c);
    if (!alvo) return falha(std::move(alvo.error()));
    // The pending note takes the folder value that achar_ou_criar_pasta_nota returned for op.pasta
    // or op.pasta_nova.
    criar->pasta = std::move(*alvo);
    return passo;
}

// AcrescentarNota makes no request. The trimmed addition must be non-empty and, on its own, within
// LIMITE_TEXTO_NOTA characters.
Resultado executar(const ContextoConexao&, manual::AcrescentarNota& op) {
    const std::string_view texto = aparar_espacos(op.texto);
    if (texto.empty()) return recusar(NADA_PARA_ACRESCENTAR);
    if (longa_demais(texto)) return recusar(NOTA_LONGA_DEMAIS);
    return confirmar(pendente::AcrescentarNota{std::move(op.nota), std::string(texto)});
}

// The note is read afresh. When its stored content differs from op.original, the text the editor
// started from, the edit stops with NotaMudou rather than overwrite the stored text.
Resultado executar(const ContextoConexao& c, manual::EditarNota& op) {
    auto nota = c.cliente.obter_nota(op.id);
    if (!nota) return falha(std::move(nota.error()));
    if (nota->conteudo != op.original) return std::unexpected(ErroAssistente{erro_assistente::NotaMudou{}});
    std::string titulo = aparado_cortado(op.titulo, LIMITE_TITULO);
    if (titulo.empty()) return recusar(TITULO_VAZIO);
    // The content is compared whole: a stored note longer than the limit whose title or
    // folder alone changes keeps its text, and an edited text past the limit is refused.
    const bool conteudo_muda = op.conteudo != nota->conteudo;
    if (conteudo_muda && longa_demais(op.conteudo)) return recusar(NOTA_LONGA_DEMAIS);

    std::optional<std::string> novo_titulo;
    if (titulo != nota->titulo) novo_titulo = std::move(titulo);
    auto alvo = achar_ou_criar_pasta_nota(op.pasta, op.pasta_nova, c);
    if (!alvo) return falha(std::move(alvo.error()));
    std::optional<std::string> nova_pasta;
    // A none target means no folder, and "sem-pasta" is sent only when the note sits in a folder
    // now. Otherwise the value is sent only when it differs from the current folder number as
    // text: for a note in folder 7, "7" sends nothing and "9" sends "9".
    if (!*alvo) {
        if (nota->pasta) nova_pasta = "sem-pasta";
    } else if (*alvo != texto_numero(id_da_pasta(nota->pasta))) {
        nova_pasta = std::move(*alvo);
    }
    if (!novo_titulo && !conteudo_muda && !nova_pasta) return recusar(NADA_MUDOU);
    // The pending edit always carries the whole content: the edited text when it changed, else the
    // stored text.
    std::string conteudo = conteudo_muda ? std::move(op.conteudo) : nota->conteudo;
    return confirmar(pendente::EditarNota{std::move(*nota), std::move(conteudo), std::move(novo_titulo),
                                          std::move(nova_pasta)});
}

// A new notes folder's name, refused when empty or when a notes folder has it already.
std::expected<std::string, Resultado> nome_pasta_nota_nova(const ContextoConexao& c, std::string_view texto) {
    // The name is trimmed and cut before the lookup. achar_pasta_nota compares names apart from
    // case, accents and blanks, so an existing "Receitas" makes "receitas" a repeat.
    std::string nome = aparado_cortado(texto, LIMITE_NOME_PASTA);
    if (nome.empty()) return std::unexpected(recusar(NOME_DA_PASTA));
    auto achada = c.cliente.achar_pasta_nota(std::nullopt, nome);
    if (!achada) return std::unexpected<Resultado>(falha(std::move(achada.error())));
    if (*achada) return std::unexpected(recusar(PASTA_NOTA_REPETIDA));
    return nome;
}

Resultado executar(const ContextoConexao& c, manual::CriarPastaNota& op) {
    auto nome = nome_pasta_nota_nova(c, op.nome);
    if (!nome) return std::move(nome.error());
    return confirmar(pendente::CriarPastaNota{std::move(*nome)});
}

Resultado executar(const ContextoConexao& c, manual::RenomearPastaNota& op) {
    std::string nome = aparado_cortado(op.nome, LIMITE_NOME_PASTA);
    // The folder is looked up by id alone (empty name), so a folder gone since the list was shown
    // gives PASTA_NOTA_SUMIU.
    auto pasta = c.cliente.achar_pasta_nota(op.pasta, {});
    if (!pasta) return falha(std::move(pasta.error()));
    if (!*pasta) return recusar(PASTA_NOTA_SUMIU);
    if (nome.empty() || nome == (*pasta)->nome) return recusar(NADA_MUDOU);
    return confirmar(pendente::RenomearPastaNota{std::move(**pasta), std::move(nome)});
}

Resultado executar(const ContextoConexao& c, manual::ExcluirPastaNota& op) {
    // The access is checked before the folder is looked up, so access without "notas:excluir"
    // costs no request.
    if (!tem_permissao(c, "notas:excluir")) return recusar(SEM_EXCLUIR_NOTAS);
    auto pasta = c.cliente.achar_pasta_nota(op.pasta, {});
    if (!pasta) return falha(std::move(pasta.error()));
    if (!*pasta) return recusar(PASTA_NOTA_SUMIU);
    return confirmar(pendente::ExcluirPastaNota{std::move(**pasta)});
}

// The name is checked first, so a refused name makes no list request. The counts only fill the
// question.
Resultado executar(const ContextoConexao& c, manual::NomearSemPastaNota& op) {
    auto nome = nome_pasta_nota_nova(c, op.nome);
    if (!nome) return std::move(nome.error());
    // At most ten pages of 100 notes; notes beyond them are not counted.
    auto notas = c.cliente.listar_todas_notas();
    if (!notas) return falha(std::move(notas.error()));
    // One generic predicate serves both lists, since both notes and note files carry an optional
    // `pasta`.
    const auto sem_pasta = [](const auto& item) { return !item.pasta; };
    const auto soltas = static_cast<std::uint64_t>(std::count_if(notas->begin(), notas->end(), sem_pasta));
    // The count of files is only shown: a failed list counts as none.
    std::uint64_t arquivos = 0;
    if (auto lidos = c.cliente.listar_arquivos_notas())
        arquivos = static_cast<std::uint64_t>(std::count_if(lidos->dados.begin(), lidos->dados.end(), sem_pasta));
    return confirmar(pendente::NomearSemPastaNota{std::move(*nome), soltas, arquivos});
}

// Where a note or a note file goes: none for out of every folder, with the folder's name.
struct Destino {
    // None means out of every folder.
    std::optional<std::uint64_t> pasta;
    // The folder name shown in the question, or "Sem pasta" for no folder.
    std::string nome;
};

// The move of an item in `atual` to `pasta`: a refusal, or where it goes.
std::expected<Destino, Resultado> destino_da_mudanca(const ContextoConexao& c, std::optional<std::uint64_t> atual,
                                                     std::optional<std::uint64_t> pasta, std::string_view ja_esta) {
    // Comparing optionals makes none equal none, so moving a loose item to no folder is refused as
    // already there.
    if (pasta == atual) return std::unexpected(recusar(ja_esta));
    // A move out of every folder needs no lookup.
    if (!pasta) return Destino{std::nullopt, "Sem pasta"};
    auto achada = c.cliente.achar_pasta_nota(pasta, {});
    if (!achada) return std::unexpected<Resultado>(falha(std::move(achada.error())));
    if (!*achada) return std::unexpected(recusar(PASTA_NOTA_SUMIU));
    return Destino{pasta, std::move((*achada)->nome)};
}

// Notes and note files share destino_da_mudanca and differ only in the refusal text and the
// pending type.
Resultado executar(const ContextoConexao& c, manual::MoverNota& op) {
    auto destino = destino_da_mudanca(c, id_da_pasta(op.nota.pasta), op.pasta, NOTA_NA_PASTA);
    if (!destino) return std::move(destino.error());
    return confirmar(pendente::MoverNota{destino->pasta, std::move(op.nota), std::move(destino->nome)});
}

Resultado executar(const ContextoConexao& c, manual::MoverArquivoNota& op) {
    auto destino = destino_da_mudanca(c, id_da_pasta(op.arquivo.pasta), op.pasta, ARQUIVO_NA_PASTA);
    if (!destino) return std::move(destino.error());
    return confirmar(pendente::MoverArquivoNota{destino->pasta, std::move(op.arquivo), std::move(destino->nome)});
}

// The title is compared with the one held in op.nota, with no fresh read of the note.
Resultado executar(const ContextoConexao&, manual::RenomearNota& op) {
    std::string titulo = aparado_cortado(op.titulo, LIMITE_TITULO);
    if (titulo.empty() || titulo == op.nota.titulo) return recusar(NADA_MUDOU);
    return confirmar(pendente::RenomearNota{std::move(op.nota), std::move(titulo)});
}

Resultado executar(const ContextoConexao& c, manual::ExcluirNota& op) {
    if (!tem_permissao(c, "notas:excluir")) return recusar(SEM_EXCLUIR_NOTAS);
    return confirmar(pendente::ExcluirNota{std::move(op.nota)});
}

Resultado executar(const ContextoConexao& c, manual::ExcluirArquivoNota& op) {
    // The same "notas:excluir" permission guards file deletion, with its own message.
    if (!tem_permissao(c, "notas:excluir")) return recusar(SEM_EXCLUIR_ARQUIVOS);
    return confirmar(pendente::ExcluirArquivoNota{std::move(op.arquivo)});
}

// ---- bundles ------------------------------------------------------------------------------

bool proprio(const PacoteResumo& pacote) { return !pacote.sistema; }

// The steps run in order: permission, name, own-bundle count against LIMITE_PACOTES, identifier,
// duplicate check, then the link count. Each cheap local check comes before the requests it would
// make useless.
Resultado executar(const ContextoConexao& c, manual::CriarPacote& op) {
    if (!tem_permissao(c, "pacotes:escrever")) return recusar(SEM_PACOTES);
    std::string nome = aparado(op.nome);
    if (!validar_nome_pacote(nome)) return recusar(NOME_PACOTE_INVALIDO);
    std::string descricao = aparado_cortado(op.descricao, LIMITE_TITULO);
    auto pacotes = c.cliente.listar_pacotes();
    if (!pacotes) return falha(std::move(pacotes.error()));
    // System bundles are dropped first, so they count neither toward the limit nor as duplicates.
    std::erase_if(*pacotes, [](const PacoteResumo& p) { return !proprio(p); });
    if (pacotes->size() >= LIMITE_PACOTES) return recusar(LIMITE_DE_PACOTES);
    auto eu = c.cliente.obter_eu();
    if (!eu) return falha(std::move(eu.error()));
    // The identifier is the account's handle, a full stop and the name; for example "exemplo_abc"
    // and "ferramentas" give "exemplo_abc.ferramentas".
    std::string identificador = eu->apelido + "." + nome;
    if (std::any_of(pacotes->begin(), pacotes->end(),
                    [&](const PacoteResumo& p) { return p.identificador == identificador; }))
        return recusar(PACOTE_REPETIDO);

    std::optional<PastaRef> pasta;
    std::uint64_t links = 0;
    if (op.pasta) {
        // A folder bundle is first checked against what the service accepts. The folder list is
        // then read again so the folder's link count is current.
        auto aceita = c.cliente.aceita_pacote_de_pasta();
        if (!aceita) return falha(std::move(aceita.error()));
        if (!*aceita) return recusar(SEM_PACOTE_DE_PASTA);
        if (auto lidas = recarregar_pastas(c); !lidas) return falha(std::move(lidas.error()));
        const Pasta* achada = achar_pasta_por_id(c, *op.pasta);
        if (!achada) return recusar(PASTA_SUMIU);
        pasta = PastaRef{achada->id, achada->nome};
        links = achada->links;
    } else {
        // One page of one bookmark is asked for only to read meta.total, the count of every
        // bookmark.
        auto pagina = c.cliente.listar_favoritos(FiltroFavoritos{}, 1, 1);
        if (!pagina) return falha(std::move(pagina.error()));
        links = pagina->meta.total;
    }
    // A bundle with no links is refused, with a message for the folder case and one for the whole
    // account.
    if (links == 0) return recusar(pasta ? PASTA_SEM_LINKS : SEM_FAVORITOS);
    // The last value is the number of the user's own bundles already there.
    return confirmar(pendente::CriarPacote{std::move(nome), std::move(descricao), std::move(identificador),
                                           std::move(pasta), links, pacotes->size()});
}

Resultado executar(const ContextoConexao& c, manual::CarregarPacote& op) {
    // Loading needs both bundle and bookmark write permissions.
    if (!tem_permissao(c, "pacotes:escrever") || !tem_permissao(c, "favoritos:escrever")) return recusar(SEM_PACOTES);
    // The trimmed identifier is validated before obter_pacote puts it into a path.
    const std::string_view identificador = aparar_espacos(op.identificador);
    if (!validar_identificador_pacote(identificador)) return recusar(IDENTIFICADOR_INVALIDO);
    auto pacote = c.cliente.obter_pacote(identificador);
    if (!pacote) return falha(std::move(pacote.error()));
    if (pacote->favoritos.empty()) return recusar(PACOTE_VAZIO);
    std::vector<std::string> pastas;
    // The bundle's folder names are moved out, sorted and deduplicated, so folders "b", "a", "b"
    // give "a", "b". Bookmarks without a folder add nothing.
    for (auto& favorito : pacote->favoritos)
        if (favorito.pasta) pastas.push_back(std::move(*favorito.pasta));
    std::sort(pastas.begin(), pastas.end());
    pastas.erase(std::unique(pastas.begin(), pastas.end()), pastas.end());
    // Only the folder strings were moved out, so the bookmark count is still the full number.
    const std::uint64_t links = pacote->favoritos.size();
    return confirmar(pendente::CarregarPacote{std::move(pacote->identificador), std::move(pastas), links});
}

Resultado executar(const ContextoConexao& c, manual::ExcluirPacote& op) {
    if (!tem_permissao(c, "pacotes:escrever")) return recusar(SEM_PACOTES);
    const std::string_view identificador = aparar_espacos(op.identificador);
    auto pacotes = c.cliente.listar_pacotes();
    if (!pacotes) return falha(std::move(pacotes.error()));
    // Only the user's own bundles with exactly the trimmed identifier match. A system bundle and
    // an unknown identifier both answer SO_PACOTES_SEUS.
    const auto achado = std::find_if(pacotes->begin(), pacotes->end(), [&](const PacoteResumo& p) {
        return proprio(p) && p.identificador == identificador;
    });
    if (achado == pacotes->end()) return recusar(SO_PACOTES_SEUS);
    // Service support is checked last, after the bundle is known to be deletable by this user.
    auto aceita = c.cliente.aceita_excluir_pacote();
    if (!aceita) return falha(std::move(aceita.error()));
    if (!*aceita) return recusar(SEM_EXCLUIR_PACOTE);
    return confirmar(
        pendente::ExcluirPacote{std::move(achado->identificador), achado->links, achado->notas, achado->arquivos});
}

}  // namespace

// A message step holding its own copy of the text.
Passo saida_mensagem(std::string_view texto) { return passo::Mensagem{std::string(texto)}; }

// An Acao built by default with only its type set. The callers fill in the rest.
Acao nova_acao(TipoAcao tipo) {
    Acao acao;
    acao.acao = tipo;
    return acao;
}

// Dispatch is by the variant's alternative. Only AdicionarLink gets the clipboard text, and every
// other operation gets the connection alone.
ResultadoAssistente<Passo> executar_manual(const ContextoConexao& conexao, Manual op,
                                           std::optional<std::string> texto_copiado) {
    return std::visit(
        [&](auto& o) -> Resultado {
            if constexpr (std::is_same_v<std::decay_t<decltype(o)>, manual::AdicionarLink>)
                return executar(conexao, o, texto_copiado);
            else
                return executar(conexao, o);
        },
        op);
}

}  // namespace korvane
