// The rule router and the action corrector.
#include "korvane/assistente/roteador.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "expressao.hpp"
#include "korvane/servico/api.hpp"
#include "korvane/texto/texto.hpp"

namespace korvane {

namespace {

struct FraseDeLista {
    std::string_view frase;
    TipoAcao acao;
    std::optional<Ordem> ordem;
};

constexpr auto FRASES_DE_LISTA = std::to_array<FraseDeLista>({
    {"tudo", TipoAcao::listar, Ordem::nome},
    {"list", TipoAcao::listar, Ordem::nome},
    {"lista", TipoAcao::listar, Ordem::nome},
    {"todos", TipoAcao::listar, Ordem::nome},
    {"listar", TipoAcao::listar, Ordem::nome},
    {"list all", TipoAcao::listar, Ordem::nome},
    {"favoritos", TipoAcao::listar, Ordem::nome},
    {"lista tudo", TipoAcao::listar, Ordem::nome},
    {"listar tudo", TipoAcao::listar, Ordem::nome},
    {"lista todos", TipoAcao::listar, Ordem::nome},
    {"listar todos", TipoAcao::listar, Ordem::nome},
    {"meus favoritos", TipoAcao::listar, Ordem::nome},
    {"novos", TipoAcao::listar, Ordem::recentes},
    {"recent", TipoAcao::listar, Ordem::recentes},
    {"recentes", TipoAcao::listar, Ordem::recentes},
    {"ultimos", TipoAcao::listar, Ordem::recentes},
    {"mais recentes", TipoAcao::listar, Ordem::recentes},
    {"antigos", TipoAcao::listar, Ordem::antigos},
    {"mais antigos", TipoAcao::listar, Ordem::antigos},
    {"pastas", TipoAcao::listar_pastas, std::nullopt},
    {"folders", TipoAcao::listar_pastas, std::nullopt},
    {"lista pastas", TipoAcao::listar_pastas, std::nullopt},
    {"minhas pastas", TipoAcao::listar_pastas, std::nullopt},
    {"listar pastas", TipoAcao::listar_pastas, std::nullopt},
    {"lista as pastas", TipoAcao::listar_pastas, std::nullopt},
    {"nota", TipoAcao::listar_notas, std::nullopt},
    {"notas", TipoAcao::listar_notas, std::nullopt},
    {"notes", TipoAcao::listar_notas, std::nullopt},
    {"lista notas", TipoAcao::listar_notas, std::nullopt},
    {"minhas notas", TipoAcao::listar_notas, std::nullopt},
    {"listar notas", TipoAcao::listar_notas, std::nullopt},
    {"lista as notas", TipoAcao::listar_notas, std::nullopt},
});
static_assert(FRASES_DE_LISTA.size() == 32);

// Words that send a request to the model (saving, moving, creating, renaming, deleting,
// writing, searching, showing, questions, and a few others).
constexpr auto PALAVRAS_DE_ACAO = std::to_array<std::string_view>({
    "guarda", "guardar", "guardo", "salva", "salvar", "salve", "bota", "botar", "boto", "coloca",
    "colocar", "poe", "por", "adiciona", "adicionar", "adicione", "add", "anota", "favorita", "move",
    "mover", "mova", "joga", "jogar", "muda", "mudar", "passa", "passar", "manda", "mandar",
    "tira", "tirar", "organiza", "organizar", "cria", "criar", "crie", "faz", "fazer", "nova",
    "novo", "renomeia", "renomear", "troca", "trocar", "chama", "chamar", "apaga", "apagar", "apague",
    "exclui", "excluir", "deleta", "deletar", "remove", "remover", "anotar", "anote", "anotei", "nota",
    "notas", "lembra", "lembrar", "lembrete", "marca", "marcar", "risca", "riscar", "acrescenta", "acrescentar",
    "escreve", "escrever", "acha", "achar", "busca", "buscar", "procura", "procurar", "encontra", "encontrar",
    "mostra", "mostrar", "abre", "abrir", "ve", "ver", "lista", "listar", "cade", "qual",
    "quais", "onde", "como", "que", "quantos", "quantas", "save", "find", "search", "show",
    "list", "create", "rename", "delete", "open", "where", "what", "my", "note", "notes",
});
static_assert(PALAVRAS_DE_ACAO.size() == 110);

constexpr auto PALAVRAS_DE_MASSA = std::to_array<std::string_view>({"all", "tudo", "todos", "todas", "everything"});

constexpr auto PEDIDOS_DE_MASSA = std::to_array<std::string_view>({
    "links", "notas", "favoritos", "meus links", "minhas notas", "meus favoritos",
});

constexpr auto VERBOS_DE_GUARDAR = std::to_array<std::string_view>({
    "poe", "add", "bota", "save", "salva", "salve", "botar", "guarda", "guarde", "salvar", "coloca",
    "guardar", "colocar", "adiciona", "adicione", "favorita", "adicionar",
});
static_assert(VERBOS_DE_GUARDAR.size() == 17);

// Exact, byte-for-byte membership. The tables are small; a pasted text can hold many words, so
// the large table is searched in a sorted copy.
template <std::size_t N>
bool na_tabela(const std::array<std::string_view, N>& tabela, std::string_view palavra) {
    return std::find(tabela.begin(), tabela.end(), palavra) != tabela.end();
}

bool palavra_de_acao(std::string_view palavra) {
    static const auto ordenadas = [] {
        auto copia = PALAVRAS_DE_ACAO;
        std::sort(copia.begin(), copia.end());
        return copia;
    }();
    return std::binary_search(ordenadas.begin(), ordenadas.end(), palavra);
}

// Calls `f` on each word of a normalised text (the text cut at every blank; the empty text is
// one empty word), in order, until `f` answers true; true when it did. Nothing is gathered: a
// pasted text may hold a great many words.
template <class F>
bool alguma_palavra(std::string_view normalizado, F f) {
    std::size_t inicio = 0;
    while (true) {
        const std::size_t fim = normalizado.find(' ', inicio);
        if (fim == std::string_view::npos) return f(normalizado.substr(inicio));
        if (f(normalizado.substr(inicio, fim - inicio))) return true;
        inicio = fim + 1;
    }
}

// The words of a normalised text.
std::vector<std::string_view> palavras_de(std::string_view normalizado) {
    std::vector<std::string_view> palavras;
    alguma_palavra(normalizado, [&](std::string_view p) {
        palavras.push_back(p);
        return false;
    });
    return palavras;
}

// Anchored at both ends and case-insensitive: an address with http(s), one beginning with
// "www." and holding a further full stop, or a host name with an optional port and path.
constexpr std::string_view PADRAO_URL =
    "(?i)^(https?://\\S+|www\\.\\S+\\.\\S+|[a-z0-9][a-z0-9-]*(\\.[a-z0-9-]+)*\\.[a-z]{2,}(:\\d+)?(/\\S*)?)$";

const Expressao& re_url() {
    static const Expressao expressao(PADRAO_URL, false, PCRE2_NO_AUTO_CAPTURE, true);
    return expressao;
}

// Only called on a text without white space. A search that fails (its limits, invalid UTF-8)
// counts as no match.
bool parece_endereco(std::string_view texto) {
    const auto grupos = re_url().buscar(texto, 0);
    return grupos && !grupos->empty();
}

Acao acao_de(TipoAcao tipo) {
    Acao acao;
    acao.acao = tipo;
    return acao;
}

}  // namespace

// ---- router -----------------------------------------------------------------------------

std::optional<Acao> rotear_pedido(std::string_view texto) {
    // 1. Trimmed; nothing left: the model.
    const std::string_view aparado = aparar_espacos(texto);
    if (aparado.empty()) return std::nullopt;

    // 2. A lone address is saved, exactly as typed.
    if (!contem_espaco(aparado) && parece_endereco(aparado)) {
        Acao acao = acao_de(TipoAcao::adicionar);
        acao.url = std::string(aparado);
        return acao;
    }

    // 3. The trailing run of "?", "." and "!" goes.
    const std::size_t ultimo = aparado.find_last_not_of("?.!");
    const std::string_view pedido = ultimo == std::string_view::npos ? std::string_view{} : aparado.substr(0, ultimo + 1);

    // 4. A list phrase.
    const std::string normalizado = normalizar(pedido);
    for (const FraseDeLista& frase : FRASES_DE_LISTA) {
        if (frase.frase == normalizado) {
            Acao acao = acao_de(frase.acao);
            acao.ordem = frase.ordem;
            return acao;
        }
    }

    // 5 to 9. One word that is not an action word, or two or three words none of which is an
    // action word or a linking word. Four or more words never make a search, whatever they are.
    if (std::count(normalizado.begin(), normalizado.end(), ' ') >= 3) return std::nullopt;
    const std::vector<std::string_view> palavras = palavras_de(normalizado);
    if (std::any_of(palavras.begin(), palavras.end(), palavra_de_acao)) return std::nullopt;
    if (palavras.size() > 1 && std::any_of(palavras.begin(), palavras.end(), [](std::string_view p) {
            return na_tabela(PALAVRAS_DE_LIGACAO, p);
        }))
        return std::nullopt;

    // 10. The search keeps the person's own case and accents.
    Acao acao = acao_de(TipoAcao::buscar);
    acao.busca = std::string(pedido);
    return acao;
}

bool detectar_exclusao_em_massa(std::string_view texto) {
    const std::string normalizado = normalizar(texto);
    if (alguma_palavra(normalizado, [](std::string_view p) { return na_tabela(PALAVRAS_DE_MASSA, p); })) return true;
    return na_tabela(PEDIDOS_DE_MASSA, normalizado);
}

// ---- corrector --------------------------------------------------------------------------

namespace {

// The typed text, normalised, without the folder's name where it stands as whole words (a
// folder named "a" or "to" must not eat the letters of "todas").
std::string sem_nome_da_pasta(std::string_view texto, std::string_view pasta) {
    const std::string normalizado = normalizar(texto);
    const std::string nome = normalizar(pasta);
    if (nome.empty()) return normalizado;
    const std::vector<std::string_view> palavras = palavras_de(normalizado);
    const std::vector<std::string_view> do_nome = palavras_de(nome);
    std::string resto;
    for (std::size_t i = 0; i < palavras.size();) {
        if (i + do_nome.size() <= palavras.size() &&
            std::equal(do_nome.begin(), do_nome.end(), palavras.begin() + static_cast<std::ptrdiff_t>(i))) {
            i += do_nome.size();
            continue;
        }
        if (!resto.empty()) resto += ' ';
        resto += palavras[i];
        ++i;
    }
    return resto;
}

Acao recusada_em_massa() {
    Acao acao = acao_de(TipoAcao::nao_entendi);
    acao.resposta = "Eu excluo um item por vez.";
    return acao;
}

}  // namespace

Acao corrigir_acao(std::string_view texto, Acao acao) {
    // 1. A "link" without a full stop names a bookmark to move.
    if (acao.acao == TipoAcao::adicionar && !acao.url.empty() && acao.url.find('.') == std::string::npos) {
        acao.acao = TipoAcao::mover;
        acao.busca = std::exchange(acao.url, std::string());
    }

    // 2. One deletion at a time; an append without a note creates one.
    switch (acao.acao) {
    case TipoAcao::excluir:
        if (detectar_exclusao_em_massa(acao.busca) || detectar_exclusao_em_massa(texto)) return recusada_em_massa();
        break;
    case TipoAcao::excluir_nota:
        if (detectar_exclusao_em_massa(acao.nota_busca) || detectar_exclusao_em_massa(texto))
            return recusada_em_massa();
        break;
    case TipoAcao::excluir_pasta:
        if (detectar_exclusao_em_massa(sem_nome_da_pasta(texto, acao.pasta))) return recusada_em_massa();
        break;
    case TipoAcao::acrescentar_nota:
        if (acao.nota_busca.empty()) acao.acao = TipoAcao::criar_nota;
        break;
    default:
        break;
    }

    // 3. A link must be one the person typed.
    if (!acao.url.empty() &&
        simplificar_endereco(texto).find(simplificar_endereco(acao.url)) == std::string::npos)
        acao.url.clear();

    // 4. A save without a link that reads as a search is a search.
    if (acao.acao == TipoAcao::adicionar && acao.url.empty()) {
        const std::string normalizado = normalizar(texto);
        const auto em = [&](const auto& tabela) {
            return alguma_palavra(normalizado, [&](std::string_view p) { return na_tabela(tabela, p); });
        };
        if (em(VERBOS_DE_GUARDAR) || !em(VERBOS_DE_BUSCA)) return acao;
        std::vector<std::string_view> palavras = palavras_de(normalizado);
        tirar_verbos_de_busca(palavras);
        std::erase(palavras, std::string_view{});
        if (palavras.empty()) return acao;
        std::string busca;
        for (const std::string_view p : palavras) {
            if (!busca.empty()) busca += ' ';
            busca += p;
        }
        Acao nova = acao_de(TipoAcao::buscar);
        nova.busca = std::move(busca);
        return nova;
    }
    return acao;
}

}  // namespace korvane
