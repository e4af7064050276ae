// The assistant's error texts, its bookmark and folder steps, and the look-ups on the folder
// list that a connection keeps.
#include "korvane/assistente/assistente.hpp"

#include <algorithm>
#include <array>

#include "korvane/assistente/notas.hpp"
#include "korvane/texto/texto.hpp"

namespace korvane {

namespace {

// Upper bound passed to cortar for every folder name this file takes from the user, whether it is
// resolved, searched for, created or renamed. The check for an existing folder uses the name after
// this cut, not the text as typed.
constexpr std::size_t TAMANHO_NOME_PASTA = 100;
constexpr std::size_t TAMANHO_TITULO = 255;
constexpr std::size_t TAMANHO_NOTA = 100'000;

// indica_sem_pasta compares the normalized input against these literals by exact equality, so an
// entry that normalizar would never produce can never match.
constexpr std::array<std::string_view, 6> PALAVRAS_SEM_PASTA = {
    "raiz", "nenhuma", "sem-pasta", "sem pasta", "fora de pasta", "nenhuma pasta",
};

// Wrappers that turn a text or a pending action into the Passo variant returned by the step
// functions below.
Passo mensagem(std::string texto) { return passo::Mensagem{std::move(texto)}; }
Passo confirmar(AcaoPendente acao) { return passo::Confirmar{std::move(acao)}; }

}  // namespace

// ---- errors -----------------------------------------------------------------------------

std::string exibir_erro_assistente(const ErroAssistente& erro) {
    // std::visit needs one overload here for each alternative of erro.valor, so adding an error
    // kind without adding its text will not compile.
    struct Exibir {
        std::string operator()(const erro_assistente::Api& e) const { return exibir_erro_api(e.erro); }
        std::string operator()(const erro_assistente::Ia& e) const { return e.texto; }
        std::string operator()(const erro_assistente::PrecisaIa&) const { return std::string(TEXTO_PRECISA_IA); }
        std::string operator()(const erro_assistente::NotaMudou&) const { return std::string(TEXTO_NOTA_MUDOU); }
    };
    return std::visit(Exibir{}, erro.valor);
}

// ---- look-ups ---------------------------------------------------------------------------

const Pasta* achar_pasta(const std::vector<Pasta>& pastas, std::string_view nome) {
    // Both sides are normalized, and the first match in list order wins. The pointer returned
    // points into the vector, so it is invalid once recarregar_pastas replaces conexao.pastas or a
    // write clears it.
    const std::string procurado = normalizar(nome);
    for (const auto& pasta : pastas)
        if (normalizar(pasta.nome) == procurado) return &pasta;
    return nullptr;
}

const Pasta* achar_pasta(const ContextoConexao& conexao, std::string_view nome) {
    return achar_pasta(conexao.pastas, nome);
}

// std::binary_search needs subpastas sorted in ascending order. With no subfolder list, every
// folder counts as top-level. Example: for subpastas {4, 9}, id 9 gives false and id 5 gives true.
bool pasta_no_topo(const ContextoConexao& conexao, std::uint64_t id) {
    return conexao.subpastas == nullptr ||
           !std::binary_search(conexao.subpastas->begin(), conexao.subpastas->end(), id);
}

// Same matching as achar_pasta, except that subfolder ids are skipped, so a subfolder listed first
// with the same name does not hide the top-level folder.
const Pasta* achar_pasta_no_topo(const ContextoConexao& conexao, std::string_view nome) {
    const std::string procurado = normalizar(nome);
    for (const auto& pasta : conexao.pastas)
        if (pasta_no_topo(conexao, pasta.id) && normalizar(pasta.nome) == procurado) return &pasta;
    return nullptr;
}

// Linear scan that returns the first folder with this id, or null.
const Pasta* achar_pasta_por_id(const std::vector<Pasta>& pastas, std::uint64_t id) {
    for (const auto& pasta : pastas)
        if (pasta.id == id) return &pasta;
    return nullptr;
}

const Pasta* achar_pasta_por_id(const ContextoConexao& conexao, std::uint64_t id) {
    return achar_pasta_por_id(conexao.pastas, id);
}

// Names come out in list order, unnormalized, with duplicates kept.
std::vector<std::string> nomes_das_pastas(const ContextoConexao& conexao) {
    std::vector<std::string> nomes;
    nomes.reserve(conexao.pastas.size());
    for (const auto& pasta : conexao.pastas) nomes.push_back(pasta.nome);
    return nomes;
}

std::expected<void, ErroApi> recarregar_pastas(const ContextoConexao& conexao) {
    // The mark is taken down before the read: a change marked while it runs stays marked.
    const bool vencida = conexao.pastas_vencidas != nullptr && conexao.pastas_vencidas->exchange(false);
    // On success, both the folder list and, when the connection tracks them, the subfolder ids are
    // replaced.
    auto lidas = conexao.cliente.listar_pastas_da_conta();
    if (!lidas) {
        // The mark is restored only if this call took it down, so a failed read never sets a mark
        // that was not there. With a null pointer, vencida is false and the pointer is never
        // dereferenced.
        if (vencida) conexao.pastas_vencidas->store(true);
        return std::unexpected(std::move(lidas.error()));
    }
    conexao.pastas = std::move(lidas->pastas);
    if (conexao.subpastas != nullptr) *conexao.subpastas = std::move(lidas->subpastas);
    return {};
}

std::expected<void, ErroApi> conhecer_pastas(const ContextoConexao& conexao, std::span<const std::uint64_t> ids,
                                             bool lida_agora) {
    const auto conhecida = [&](std::uint64_t id) { return achar_pasta_por_id(conexao, id) != nullptr; };
    // lida_agora means the list was just read, so a second read is skipped even if an id is still
    // missing. An empty ids span passes all_of and reads nothing.
    if (lida_agora || std::all_of(ids.begin(), ids.end(), conhecida)) return {};
    return recarregar_pastas(conexao);
}

// Returns true when it had to read the list, and false when the kept one was used. An account with
// no folders leaves the list empty, so each call reads again.
std::expected<bool, ErroApi> garantir_pastas(const ContextoConexao& conexao) {
    const bool vencida = conexao.pastas_vencidas != nullptr && conexao.pastas_vencidas->load();
    if (!conexao.pastas.empty() && !vencida) return false;
    if (auto lidas = recarregar_pastas(conexao); !lidas) return std::unexpected(std::move(lidas.error()));
    return true;
}

bool indica_sem_pasta(std::string_view texto) {
    // Only the whole text counts. For example, "sem pasta" matches, while "pasta sem nome" does
    // not.
    const std::string normal = normalizar(texto);
    return std::find(PALAVRAS_SEM_PASTA.begin(), PALAVRAS_SEM_PASTA.end(), normal) != PALAVRAS_SEM_PASTA.end();
}

std::string sufixo_em_pasta(const Favorito& favorito) {
    // Empty for a bookmark outside any folder, otherwise " em " followed by the folder name.
    if (!favorito.pasta) return {};
    return " em " + nome_de_fora(favorito.pasta->nome);
}

bool tem_permissao(const std::optional<std::vector<std::string>>& permissoes, std::string_view escopo) {
    // No permission list means no restriction. An empty list grants nothing, and "*" grants every
    // scope.
    if (!permissoes) return true;
    return std::any_of(permissoes->begin(), permissoes->end(),
                       [&](const std::string& p) { return p == escopo || p == "*"; });
}

bool tem_permissao(const ContextoConexao& conexao, std::string_view escopo) {
    return tem_permissao(conexao.permissoes, escopo);
}

std::vector<Favorito> filtrar_por_nomes(const std::vector<Favorito>& favoritos, std::string_view nome) {
    // Exact match on the normalized title. Several bookmarks can share a title, so every match is
    // returned in the input order.
    const std::string procurado = normalizar(nome);
    std::vector<Favorito> achados;
    for (const auto& favorito : favoritos)
        if (normalizar(favorito.titulo) == procurado) achados.push_back(favorito);
    return achados;
}

// Notes come back in the order of notes, not of names. A note is added once even if the same name
// is asked for twice.
std::vector<NotaResumo> filtrar_por_nomes(const std::vector<NotaResumo>& notas, const std::vector<std::string>& nomes) {
    std::vector<std::string> procurados;
    procurados.reserve(nomes.size());
    for (const auto& nome : nomes) procurados.push_back(normalizar(nome));
    std::vector<NotaResumo> achadas;
    for (const auto& nota : notas) {
        const std::string titulo = normalizar(nota.titulo);
        if (std::find(procurados.begin(), procurados.end(), titulo) != procurados.end()) achadas.push_back(nota);
    }
    return achadas;
}

namespace {

template <class Achar>
DestinoPasta resolver(const ContextoConexao& conexao, std::string_view texto, Achar achar) {
    // Blank text or a no-folder word yields an empty destination. A known folder yields its id as
    // text, its stored name and nova false. Otherwise the cut text serves as both value and name
    // with nova true, for example "Receitas" gives {"Receitas", "Receitas", true}.
    const std::string_view t = aparar_espacos(texto);
    if (t.empty() || indica_sem_pasta(t)) return {};
    if (const Pasta* pasta = achar(conexao, t)) return DestinoPasta{std::to_string(pasta->id), pasta->nome, false};
    std::string nome = cortar(t, TAMANHO_NOME_PASTA);
    return DestinoPasta{nome, nome, true};
}

}  // namespace

DestinoPasta resolver_pasta_destino(const ContextoConexao& conexao, std::string_view texto) {
    // A lambda is used because achar_pasta is overloaded and its address would be ambiguous;
    // achar_pasta_no_topo has one signature, so its address is passed directly.
    return resolver(conexao, texto, [](const ContextoConexao& c, std::string_view nome) { return achar_pasta(c, nome); });
}

DestinoPasta resolver_pasta_no_topo(const ContextoConexao& conexao, std::string_view texto) {
    return resolver(conexao, texto, &achar_pasta_no_topo);
}

bool nome_de_pasta_ambiguo(std::string_view nome) {
    const std::string_view t = aparar_espacos(nome);
    if (t.empty()) return false;
    // After trimming, a name made only of digits, such as "42", counts as ambiguous, and so does
    // "sem-pasta" in any letter case. "sem pasta" with a space does not.
    if (std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
    constexpr std::string_view SEM_PASTA = "sem-pasta";
    if (t.size() != SEM_PASTA.size()) return false;
    for (std::size_t k = 0; k < t.size(); ++k) {
        // Only ASCII A–Z is lowered, so "SEM-PASTA" matches but accented letters are compared as
        // they are.
        const char c = t[k] >= 'A' && t[k] <= 'Z' ? static_cast<char>(t[k] - 'A' + 'a') : t[k];
        if (c != SEM_PASTA[k]) return false;
    }
    return true;
}

ResultadoApi<std::optional<std::string>> achar_ou_criar_pasta_nota(std::optional<std::uint64_t> pasta,
                                                                   std::string_view pasta_nova,
                                                                   const ContextoConexao& conexao) {
    const ClienteApi& cliente = conexao.cliente;
    std::string nome = cortar(aparar_espacos(pasta_nova), TAMANHO_NOME_PASTA);
    // Without a new name, the result is the given folder id as text, or no folder when none was
    // given either.
    if (nome.empty()) {
        if (pasta) return std::optional<std::string>(std::to_string(*pasta));
        return std::optional<std::string>();
    }
    // The name is a top-level folder's, as the service reads a name: a subfolder of that name
    // is chosen from the list, by its id. Notes and links share the folders, so the kept folder
    // list tells where each one sits.
    auto lista = cliente.listar_pastas_notas();
    if (!lista) return std::unexpected(std::move(lista.error()));
    std::vector<std::uint64_t> com_o_nome;
    // The ids of every note folder with this name are collected in the order the service lists
    // them.
    for (const auto& pasta : lista->dados)
        if (mesmo_nome(pasta.nome, nome)) com_o_nome.push_back(pasta.id);
    if (!com_o_nome.empty()) {
        // garantir_pastas reports whether it just read the list, and conhecer_pastas uses that to
        // avoid reading it twice before checking which ids are top-level.
        auto lida_agora = garantir_pastas(conexao);
        if (!lida_agora) return std::unexpected(std::move(lida_agora.error()));
        if (auto lidas = conhecer_pastas(conexao, com_o_nome, *lida_agora); !lidas)
            return std::unexpected(std::move(lidas.error()));
        for (const std::uint64_t id : com_o_nome)
            if (pasta_no_topo(conexao, id)) return std::optional<std::string>(std::to_string(id));
    }
    // A name that the service would read as an id or as "no folder" cannot travel as a name:
    // the folder is made now and the note write carries its id.
    if (nome_de_pasta_ambiguo(nome)) {
        auto criada = cliente.criar_pasta_notas(nome);
        if (!criada) return std::unexpected(std::move(criada.error()));
        // The new folder is missing from the kept list. Emptying it makes the next garantir_pastas
        // read it again.
        conexao.pastas.clear();
        return std::optional<std::string>(std::to_string(criada->id));
    }
    return std::optional<std::string>(std::move(nome));
}

// ---- steps ------------------------------------------------------------------------------

Passo agir_no_favorito(const ContextoConexao& conexao, const Acao& acao, Favorito favorito) {
    // Deleting and renaming need no folder list, so they go straight to confirmation.
    if (acao.acao == TipoAcao::excluir) return confirmar(pendente::ExcluirLink{std::move(favorito)});

    if (acao.acao == TipoAcao::renomear_favorito) {
        if (acao.titulo.empty()) return mensagem("Qual o novo título?");
        DadosFavorito dados;
        dados.titulo = cortar(acao.titulo, TAMANHO_TITULO);
        return confirmar(pendente::EditarLink{std::move(favorito), std::move(dados), std::nullopt, false});
    }

    if (acao.pasta.empty()) return mensagem("Para qual pasta?");
    DestinoPasta destino = resolver_pasta_destino(conexao, acao.pasta);
    const std::optional<std::string> atual =
        favorito.pasta ? std::optional<std::string>(favorito.pasta->nome) : std::nullopt;
    // Current and target folders are compared by normalized name, and both absent means the
    // bookmark is already outside any folder. Example: a bookmark in "Leitura" moved to "leitura"
    // gets a message instead of a confirmation.
    const bool ja_esta = (!atual && !destino.nome_pasta) ||
                         (atual && destino.nome_pasta && normalizar(*atual) == normalizar(*destino.nome_pasta));
    if (ja_esta) {
        // Appended piece by piece: GCC 12 sees a false overlap in "…" + std::string&& here.
        std::string texto = "\"";
        texto += nome_de_fora(favorito.titulo);
        texto += atual ? "\" já está em " : "\" já está sem pasta";
        if (atual) texto += nome_de_fora(*atual);
        texto += ".";
        return mensagem(std::move(texto));
    }
    DadosFavorito dados;
    // With no target folder, the literal "sem-pasta" is sent to take the bookmark out of its
    // folder.
    dados.pasta = destino.pasta.value_or("sem-pasta");
    return confirmar(
        pendente::EditarLink{std::move(favorito), std::move(dados), std::move(destino.nome_pasta), destino.nova});
}

ResultadoAssistente<Passo> escolher_favorito(const ContextoConexao& conexao, const Acao& acao, Favorito favorito) {
    // Only the move path resolves folder names, so only it ensures the kept list is loaded first.
    if (acao.acao != TipoAcao::excluir && acao.acao != TipoAcao::renomear_favorito) {
        auto pastas = garantir_pastas(conexao);
        if (!pastas) return std::unexpected(erro_de_api(std::move(pastas.error())));
    }
    return agir_no_favorito(conexao, acao, std::move(favorito));
}

Passo passo_criar_pasta(const ContextoConexao& conexao, const Acao& acao) {
    std::string nome = cortar(acao.pasta, TAMANHO_NOME_PASTA);
    if (nome.empty()) return mensagem("Qual o nome da pasta?");
    // The duplicate check covers folders at every level of the kept list.
    if (const Pasta* pasta = achar_pasta(conexao, nome))
        return mensagem("Você já tem a pasta \"" + nome_de_fora(pasta->nome) + "\".");
    return confirmar(pendente::CriarPasta{std::move(nome)});
}

Passo passo_renomear_pasta(const ContextoConexao& conexao, const Acao& acao) {
    std::string novo = cortar(acao.pasta_nova_nome, TAMANHO_NOME_PASTA);
    if (acao.pasta.empty() || novo.empty())
        return mensagem("Diga a pasta e o nome novo: \"renomeia a pasta X para Y\".");
    if (const Pasta* pasta = achar_pasta(conexao, acao.pasta))
        return confirmar(pendente::RenomearPasta{*pasta, std::move(novo)});
    return mensagem("Você não tem uma pasta chamada \"" + nome_de_fora(acao.pasta) + "\".");
}

Passo passo_criar_nota(const Acao& acao) {
    if (acao.nota_texto.empty()) return mensagem("O que anotar?");
    // A blank title is derived from the note text. The text itself is cut to TAMANHO_NOTA, and the
    // folder fields start empty.
    std::string titulo =
        acao.nota_titulo.empty() ? derivar_titulo(acao.nota_texto) : cortar(acao.nota_titulo, TAMANHO_TITULO);
    return confirmar(pendente::CriarNota{std::move(titulo), cortar(acao.nota_texto, TAMANHO_NOTA), std::nullopt,
                                         std::nullopt});
}

}  // namespace korvane
