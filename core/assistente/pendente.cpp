// The confirmation question of every pending write, its flags, and which writes make the
// bookmark folder list stale.
#include "korvane/assistente/pendente.hpp"

#include <string>
#include <type_traits>

#include "korvane/assistente/notas.hpp"
#include "korvane/texto/texto.hpp"

namespace korvane {

namespace {

// Length passed to cortar for the body of a new note and for the text appended to a note, so a
// long paste does not fill the whole question.
constexpr std::size_t TRECHO_PERGUNTA = 400;
// A smaller length than TRECHO_PERGUNTA, used only for the excerpt shown when a note is deleted.
constexpr std::size_t TRECHO_NOTA_EXCLUIDA = 120;
// Ends the question of the deletions that carry no other closing phrase: a bookmark, a non-empty
// bookmark folder, a note file and a note; the other deletions write their own closing sentence.
constexpr std::string_view SEM_DESFAZER = "Não dá para desfazer.";

std::string n(std::uint64_t valor) { return std::to_string(valor); }

// Every user-supplied name goes through nome_de_fora before being wrapped in straight double
// quotes, so all questions quote names the same way.
std::string entre_aspas(std::string_view texto) {
    std::string saida = "\"";
    saida.append(nome_de_fora(texto));
    saida.push_back('"');
    return saida;
}

// "{new folder label}" of a bookmark move: "sem pasta", "X (pasta nova)" or "X".
std::string rotulo_pasta_nova(const std::optional<std::string>& nome_pasta, bool nova) {
    if (!nome_pasta) return "sem pasta";
    if (nova) return nome_de_fora(*nome_pasta) + " (pasta nova)";
    return nome_de_fora(*nome_pasta);
}

std::string descrever(const pendente::AdicionarLink& a) {
    std::string texto =
        "Adicionar " + entre_aspas(a.dados.titulo.value_or("")) + " (" + nome_de_fora(a.dados.url.value_or("")) + ")";
    // Same three cases as rotulo_pasta_nova, but with " em " before a folder name and " sem pasta"
    // when there is none.
    if (!a.nome_pasta)
        texto += " sem pasta";
    else if (a.nova)
        texto += " em " + nome_de_fora(*a.nome_pasta) + " (pasta nova)";
    else
        texto += " em " + nome_de_fora(*a.nome_pasta);
    texto += "?";
    // The warning goes on its own line; flags_acao_pendente sets flags.aviso for exactly this
    // case, so the text and the flag agree.
    if (a.aviso) texto += "\n" + *a.aviso;
    return texto;
}

// Only the fields present in dados count as changes, so a field left out of the edit is never
// mentioned.
std::string descrever(const pendente::EditarLink& a) {
    std::vector<std::string> mudancas;
    if (a.dados.titulo) mudancas.push_back("título → " + entre_aspas(*a.dados.titulo));
    if (a.dados.url) mudancas.push_back("endereço → " + nome_de_fora(*a.dados.url));
    std::string mover;
    if (a.dados.pasta) {
        // The current folder comes from the stored bookmark and the target from rotulo_pasta_nova;
        // e.g. "Leitura → Trabalho (pasta nova)".
        mover = (a.favorito.pasta ? nome_de_fora(a.favorito.pasta->nome) : std::string("sem pasta")) + " → " +
                rotulo_pasta_nova(a.nome_pasta, a.nova);
        mudancas.push_back("pasta: " + mover);
    }
    const std::string titulo = entre_aspas(a.favorito.titulo);
    // A title is set and it is the only change, so the shorter "Renomear" wording is used.
    if (a.dados.titulo && mudancas.size() == 1) return "Renomear " + titulo + " para " + entre_aspas(*a.dados.titulo) + "?";
    // With no title and one change, that change is the folder only when pasta is set; a lone
    // address change falls through to "Alterar".
    if (!a.dados.titulo && a.dados.pasta && mudancas.size() == 1) return "Mover " + titulo + ": " + mover + "?";
    // Two or more changes, or a lone address change, are joined with commas; e.g. title and
    // address give "Alterar "X": título → "Y", endereço → z?".
    std::string lista;
    for (std::size_t k = 0; k < mudancas.size(); ++k) {
        if (k > 0) lista += ", ";
        lista += mudancas[k];
    }
    return "Alterar " + titulo + ": " + lista + "?";
}

std::string descrever(const pendente::CriarPasta& a) { return "Criar a pasta " + entre_aspas(a.nome) + "?"; }

std::string descrever(const pendente::RenomearPasta& a) {
    return "Renomear a pasta " + entre_aspas(a.pasta.nome) + " para " + entre_aspas(a.nome) + "?";
}

std::string descrever(const pendente::ExcluirLink& a) {
    // The result of normalizar_url is shown when it has a value; otherwise the stored address is
    // shown as it is.
    const auto host = normalizar_url(a.favorito.url);
    std::string texto =
        "Excluir " + entre_aspas(a.favorito.titulo) + " (" + nome_de_fora(host ? *host : a.favorito.url) + ")";
    if (a.favorito.pasta) texto += " em " + nome_de_fora(a.favorito.pasta->nome);
    texto += "?\n";
    texto += SEM_DESFAZER;
    return texto;
}

std::string descrever(const pendente::ExcluirPasta& a) {
    // An empty folder gets the short question without SEM_DESFAZER, yet flags_acao_pendente still
    // marks it as danger.
    if (a.pasta.links == 0) return "Excluir a pasta " + entre_aspas(a.pasta.nome) + " (vazia)?";
    // Singular and plural wording: 1 gives "o 1 favorito", 3 gives "os 3 favoritos".
    const std::string quantos = a.pasta.links == 1 ? std::string("o 1 favorito") : "os " + n(a.pasta.links) + " favoritos";
    std::string texto = "Excluir a pasta " + entre_aspas(a.pasta.nome) + " e " + quantos + " dentro dela?\n";
    texto += SEM_DESFAZER;
    return texto;
}

std::string descrever(const pendente::CriarNota& a) {
    std::string texto = "Criar a nota " + entre_aspas(a.titulo) + "?\n" + cortar(a.conteudo, TRECHO_PERGUNTA);
    if (a.aviso) texto += "\n" + *a.aviso;
    return texto;
}

std::string descrever(const pendente::AcrescentarNota& a) {
    return "Acrescentar na nota " + entre_aspas(a.nota.titulo) + ":\n" + cortar(a.texto, TRECHO_PERGUNTA);
}

std::string descrever(const pendente::EditarNota& a) {
    std::string rotulo = entre_aspas(a.nota.titulo);
    if (a.titulo) rotulo += " (título → " + entre_aspas(*a.titulo) + ")";
    // The change summary is capped at LINHAS_RESUMO_EDICAO entries by comparar_linhas, which
    // prints removed lines with "− ", added lines with "+ ", "…" between separate runs of changes,
    // and a closing count of what was left out.
    return "Mudar a nota " + rotulo + "?\n" + comparar_linhas(a.nota.conteudo, a.conteudo, LINHAS_RESUMO_EDICAO);
}

std::string descrever(const pendente::CriarPastaNota& a) { return "Criar a pasta de notas " + entre_aspas(a.nome) + "?"; }

std::string descrever(const pendente::RenomearPastaNota& a) {
    return "Renomear a pasta de notas " + entre_aspas(a.pasta.nome) + " para " + entre_aspas(a.nome) + "?";
}

std::string descrever(const pendente::ExcluirPastaNota& a) {
    const std::uint64_t notas = a.pasta.notas;
    const std::uint64_t arquivos = a.pasta.arquivos;
    const std::string nome = entre_aspas(a.pasta.nome);
    // Four cases: empty, notes only (1 or many), and any files with or without notes; e.g.
    // notas=2, arquivos=1 gives "com as 2 notas e o arquivo dentro dela?".
    if (notas == 0 && arquivos == 0) return "Excluir a pasta de notas " + nome + "? Ela está vazia.";
    if (arquivos == 0) {
        if (notas == 1)
            return "Excluir a pasta de notas " + nome +
                   " e a nota dentro dela?\nA nota também será apagada. Não dá para desfazer.";
        return "Excluir a pasta de notas " + nome + " e as " + n(notas) +
               " notas dentro dela?\nAs notas também serão apagadas. Não dá para desfazer.";
    }
    // With no notes the notes part is empty, so the sentence reads "com os 3 arquivos (PDFs e
    // imagens)".
    const std::string parte_notas = notas == 0 ? std::string() : notas == 1 ? std::string("a nota e ")
                                                                              : "as " + n(notas) + " notas e ";
    const std::string parte_arquivos =
        arquivos == 1 ? std::string("o arquivo") : "os " + n(arquivos) + " arquivos (PDFs e imagens)";
    return "Excluir a pasta de notas " + nome + " com " + parte_notas + parte_arquivos +
           " dentro dela?\nTudo isso também será apagado. Não dá para desfazer.";
}

std::string descrever(const pendente::NomearSemPastaNota& a) {
    // The files part is left out when there are none; 1 and many get their own wording.
    const std::string arquivos = a.arquivos == 0   ? std::string()
                                 : a.arquivos == 1 ? std::string(" e o arquivo")
                                                   : " e os " + n(a.arquivos) + " arquivos";
    return "Criar a pasta de notas " + entre_aspas(a.nome) + " com as " + n(a.notas) + " notas" + arquivos +
           " que estão sem pasta?";
}

std::string descrever(const pendente::MoverNota& a) {
    return "Mover a nota " + entre_aspas(a.nota.titulo) + " para " + nome_de_fora(a.destino) + "?";
}

std::string descrever(const pendente::MoverArquivoNota& a) {
    return "Mover " + entre_aspas(a.arquivo.nome) + " para " + nome_de_fora(a.destino) + "?";
}

std::string descrever(const pendente::ExcluirArquivoNota& a) {
    std::string texto = "Excluir " + entre_aspas(a.arquivo.nome) + "?\n";
    texto += SEM_DESFAZER;
    return texto;
}

std::string descrever(const pendente::RenomearNota& a) {
    return "Renomear a nota " + entre_aspas(a.nota.titulo) + " para " + entre_aspas(a.titulo) + "?";
}

std::string descrever(const pendente::ExcluirNota& a) {
    std::string texto = "Excluir a nota " + entre_aspas(a.nota.titulo) + "?";
    // The excerpt line is added only when the note has a non-empty excerpt, cut to
    // TRECHO_NOTA_EXCLUIDA and set in curly quotes.
    if (!a.nota.trecho.empty()) texto += "\n“" + nome_de_fora(cortar(a.nota.trecho, TRECHO_NOTA_EXCLUIDA)) + "”";
    texto += "\n";
    texto += SEM_DESFAZER;
    return texto;
}

std::string descrever(const pendente::CriarPacote& a) {
    const std::string links = a.pasta ? "os " + n(a.links) + " links da pasta " + entre_aspas(a.pasta->nome)
                                      : "todos os seus " + n(a.links) + " links";
    // pacotes_proprios + 1 is the count after this bundle is made; e.g. 2 existing bundles give
    // "Você terá 3 de" LIMITE_PACOTES.
    return "Criar o pacote " + nome_de_fora(a.identificador) + " com " + links + "?\nQualquer pessoa que souber " +
           entre_aspas(a.identificador) + " vai ver esses links. Você terá " + n(a.pacotes_proprios + 1) + " de " +
           n(LIMITE_PACOTES) + " pacotes.";
}

std::string descrever(const pendente::CarregarPacote& a) {
    std::string lugar;
    // No folder names means the links land outside any folder; otherwise the names are listed with
    // commas.
    if (a.pastas.empty()) {
        lugar = "fora de pasta";
    } else {
        lugar = "nas pastas ";
        for (std::size_t k = 0; k < a.pastas.size(); ++k) {
            if (k > 0) lugar += ", ";
            lugar += nome_de_fora(a.pastas[k]);
        }
        lugar += " (criadas se você não tiver)";
    }
    return "Adicionar os " + n(a.links) + " links do pacote " + nome_de_fora(a.identificador) +
           " aos seus favoritos, " + lugar + "?\nNada seu é apagado. Links que você já tem podem ficar repetidos.";
}

// "(N links)", followed by the notes and files of a bundle made with whole folders, so that a
// bundle holding only a photo does not read as empty.
std::string descrever(const pendente::ExcluirPacote& a) {
    std::string conteudo = n(a.links) + " links";
    // Notes and files are named only when there is at least one, with singular or plural wording.
    if (a.notas > 0) conteudo += ", " + n(a.notas) + (a.notas == 1 ? " nota" : " notas");
    if (a.arquivos > 0) conteudo += ", " + n(a.arquivos) + (a.arquivos == 1 ? " arquivo" : " arquivos");
    return "Excluir o pacote " + nome_de_fora(a.identificador) + " (" + conteudo +
           ")?\nQuem tiver o identificador deixa de ver. Seus favoritos não mudam. Não dá para desfazer.";
}

}  // namespace

std::string descrever_acao_pendente(const AcaoPendente& acao) {
    // std::visit picks the descrever overload matching the held alternative, so every alternative
    // of AcaoPendente needs an overload here or the call does not compile.
    return std::visit([](const auto& a) { return descrever(a); }, acao);
}

FlagsConfirmacao flags_acao_pendente(const AcaoPendente& acao) {
    // Alternatives not handled below return the flags exactly as FlagsConfirmacao
    // default-constructs them.
    FlagsConfirmacao flags;
    std::visit(
        [&](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, pendente::AdicionarLink> || std::is_same_v<T, pendente::CriarNota>) {
                // The warning flag follows the optional warning that descrever appends to the same
                // two actions.
                flags.aviso = a.aviso.has_value();
            } else if constexpr (std::is_same_v<T, pendente::ExcluirLink> || std::is_same_v<T, pendente::ExcluirPasta>) {
                flags.perigo = true;
            } else if constexpr (std::is_same_v<T, pendente::ExcluirPastaNota>) {
                flags.perigo = true;
                // The strong flag is set only when the folder holds notes or files, the same test
                // that picks the "Ela está vazia" wording.
                flags.forte = a.pasta.notas != 0 || a.pasta.arquivos != 0;
            } else if constexpr (std::is_same_v<T, pendente::ExcluirArquivoNota> ||
                                 std::is_same_v<T, pendente::ExcluirNota> ||
                                 std::is_same_v<T, pendente::ExcluirPacote>) {
                // Note files, notes and bundles are always strong danger, whatever their content.
                flags.perigo = true;
                flags.forte = true;
            } else if constexpr (std::is_same_v<T, pendente::CriarPacote>) {
                flags.aviso = true;
                // sim replaces the default affirmative text with a label specific to the bundle
                // action.
                flags.sim = "Criar pacote";
            } else if constexpr (std::is_same_v<T, pendente::CarregarPacote>) {
                flags.aviso = true;
                flags.sim = "Adicionar";
            }
        },
        acao);
    return flags;
}

saida::Confirmar confirmacao_acao_pendente(const AcaoPendente& acao) {
    auto flags = flags_acao_pendente(acao);
    // The question text and the flags are built from the same action; sim is moved out of the
    // local flags.
    return saida::Confirmar{descrever_acao_pendente(acao), flags.perigo, flags.forte, flags.aviso, std::move(flags.sim)};
}

bool recarrega_pastas(const AcaoPendente& acao) {
    return std::visit(
        [](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            // True only for bookmark, bookmark-folder and bundle-load writes; note writes and
            // bundle creation or deletion leave the folder list as it is.
            return std::is_same_v<T, pendente::AdicionarLink> || std::is_same_v<T, pendente::EditarLink> ||
                   std::is_same_v<T, pendente::CriarPasta> || std::is_same_v<T, pendente::RenomearPasta> ||
                   std::is_same_v<T, pendente::ExcluirLink> || std::is_same_v<T, pendente::ExcluirPasta> ||
                   std::is_same_v<T, pendente::CarregarPacote>;
        },
        acao);
}

}  // namespace korvane
