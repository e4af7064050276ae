// The API routes of the service double. The behaviour that the service's documentation
// leaves open is summarised at the top of duplo_servico.cpp.
#include <algorithm>
#include <array>
#include <expected>
#include <random>
#include <set>

#include "duplo_interno.hpp"
#include "duplo_texto.hpp"

namespace korvane::teste {

namespace {

using Consulta = std::vector<std::pair<std::string, std::string>>;

// Wherever these limits meet contar_caracteres, they count characters, not bytes, for folder
// names, titles, URLs and note content.
constexpr std::size_t MAX_NOME_PASTA = 100;
constexpr std::size_t MAX_TITULO = 255;
constexpr std::size_t MAX_URL = 2048;
constexpr std::size_t MAX_CONTEUDO_NOTA = 100'000;
// Bounds the nesting depth of a request body; ler_corpo checks it before parsing.
constexpr std::size_t MAX_PROFUNDIDADE_CORPO = 64;
// A list request without ?limite gets 25 items per page, or fewer when the state's limite_pagina
// is smaller. An explicit limite may go up to 100, but limite_pagina still caps it.
constexpr std::uint32_t LIMITE_SEM_CONSULTA = 25;
constexpr std::uint32_t LIMITE_MAXIMO = 100;

// ---------------------------------------------------------------- answers

Resposta responder_json(int status, const Json& corpo) { return Resposta{status, escrever(corpo), "application/json", {}}; }

// Wraps a value as {"data": value}, the shape of every successful single-item answer.
Resposta dados(const Json& valor, int status = 200) {
    Json corpo = Json::object();
    corpo["data"] = valor;
    return responder_json(status, corpo);
}

// Wraps a list as {"data": items, "meta": meta}; paginar and the whole-list routes both answer
// through it.
Resposta lista(Json itens, Json meta) {
    Json corpo = Json::object();
    corpo["data"] = std::move(itens);
    corpo["meta"] = std::move(meta);
    return responder_json(200, corpo);
}

// Meta of a list that the service answers whole, on one page.
Json meta_inteira(std::size_t total) {
    // limite equals the total, but at least 1, so an empty list reports limite 1 rather than 0.
    Json meta = Json::object();
    meta["total"] = total;
    meta["pagina"] = 1;
    meta["paginas"] = 1;
    meta["limite"] = std::max<std::size_t>(total, 1);
    return meta;
}

// Plain error answer whose body has only "message".
Resposta erro(int status, std::string_view mensagem) {
    Json corpo = Json::object();
    corpo["message"] = mensagem;
    return responder_json(status, corpo);
}

// Returns 403 naming the missing scope both in the text and as the separate member
// permissao_necessaria.
Resposta sem_permissao(std::string_view escopo) {
    Json corpo = Json::object();
    corpo["message"] = "Esta chave não tem a permissão \"" + std::string(escopo) + "\".";
    corpo["permissao_necessaria"] = escopo;
    return responder_json(403, corpo);
}

// Validation errors gathered field by field: 422 with "message" (the first text) and
// "errors" {field: [texts]}.
class Erros {
public:
    // The first text ever added becomes the overall message. Each field's texts accumulate in the
    // order added.
    void adicionar(const std::string& campo, const std::string& texto) {
        if (primeiro_.empty()) primeiro_ = texto;
        if (!campos_.contains(campo)) campos_[campo] = Json::array();
        campos_[campo].push_back(texto);
    }
    // True until the first error is added; routes test it before changing any state.
    bool vazio() const { return primeiro_.empty(); }
    Resposta resposta() const {
        Json corpo = Json::object();
        corpo["message"] = primeiro_;
        corpo["errors"] = campos_;
        return responder_json(422, corpo);
    }

private:
    std::string primeiro_;
    Json campos_ = Json::object();
};

// Shortcut for a 422 answer with a single field and text.
Resposta invalido(const std::string& campo, const std::string& texto) {
    Erros e;
    e.adicionar(campo, texto);
    return e.resposta();
}

// ---------------------------------------------------------------- request pieces

const std::string* valor_consulta(const Consulta& consulta, std::string_view chave) {
    // Returns the first value for the key in query order, or nullptr when the key is absent, so a
    // present-but-empty value stays distinguishable from a missing one.
    for (const auto& [k, v] : consulta)
        if (k == chave) return &v;
    return nullptr;
}

// Folds ASCII only; other bytes, including UTF-8, pass through unchanged.
std::string minusculas(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// An empty body counts as an empty object, so a PATCH without a body proceeds as if no member had
// been sent. The media type is the part before ';', trimmed and lowercased, so "Application/JSON;
// charset=utf-8" passes. profundidade_json is consulted before the parse, and a result above 64
// gets the same 400 as invalid JSON.
std::expected<Json, Resposta> ler_corpo(const Pedido& pedido) {
    if (pedido.corpo.empty()) return Json::object();
    const auto tipo = aparar(minusculas(std::string_view(pedido.tipo_conteudo).substr(0, pedido.tipo_conteudo.find(';'))));
    if (tipo != "application/json") return std::unexpected(erro(415, "Envie o corpo como application/json."));
    if (profundidade_json(pedido.corpo) > MAX_PROFUNDIDADE_CORPO)
        return std::unexpected(erro(400, "O corpo não é um JSON válido."));
    Json corpo = Json::parse(pedido.corpo, nullptr, false);
    if (corpo.is_discarded()) return std::unexpected(erro(400, "O corpo não é um JSON válido."));
    if (!corpo.is_object()) return std::unexpected(erro(400, "O corpo precisa ser um objeto JSON."));
    return corpo;
}

// A text member: absent gives none; anything but a JSON string (null included) is an error.
std::optional<std::string> ler_texto(const Json& corpo, const char* campo, Erros& erros, const char* tipo_errado) {
    // A member that is present but not a string records the caller's error text and returns
    // nullopt. Callers use contains() to tell that case from an absent member.
    const auto it = corpo.find(campo);
    if (it == corpo.end()) return std::nullopt;
    if (!it->is_string()) {
        erros.adicionar(campo, tipo_errado);
        return std::nullopt;
    }
    return it->get<std::string>();
}

// Only JSON true or false are accepted; 0, 1 and "true" are type errors recorded against the
// field.
std::optional<bool> ler_booleano(const Json& corpo, const char* campo, Erros& erros) {
    const auto it = corpo.find(campo);
    if (it == corpo.end()) return std::nullopt;
    if (!it->is_boolean()) {
        erros.adicionar(campo, std::string("O campo ") + campo + " deve ser true ou false.");
        return std::nullopt;
    }
    return it->get<bool>();
}

// ---------------------------------------------------------------- accounts and keys

bool permite(const ChaveApi& chave, std::string_view escopo) {
    // "*" grants every scope. Otherwise the exact scope text must be listed.
    return std::any_of(chave.permissoes.begin(), chave.permissoes.end(),
                       [&](const std::string& p) { return p == escopo || p == "*"; });
}

// Expects "Bearer TOKEN" with the scheme in any case. Everything after the first space is the key
// text, so two spaces make the lookup include a leading space and fail. expira_em is compared with
// agora_texto() as text, and a key expiring at or before now is refused.
std::expected<const ChaveApi*, Resposta> autenticar(const EstadoDuplo& estado, const Pedido& pedido) {
    if (pedido.autorizacao.empty()) return std::unexpected(erro(401, "Chave não enviada."));
    const auto invalida = std::unexpected(erro(401, "Chave inválida, vencida ou revogada."));
    const std::size_t espaco = pedido.autorizacao.find(' ');
    if (espaco == std::string::npos || minusculas(pedido.autorizacao.substr(0, espaco)) != "bearer") return invalida;
    const auto it = estado.chaves.find(std::string_view(pedido.autorizacao).substr(espaco + 1));
    if (it == estado.chaves.end()) return invalida;
    if (it->second.expira_em && *it->second.expira_em <= agora_texto()) return invalida;
    return &it->second;
}

// ---------------------------------------------------------------- JSON forms

Json ref_pasta(const ContaDuplo& c, std::optional<std::uint64_t> id) {
    // A missing folder id and an id no folder has both become JSON null; otherwise the answer is
    // {id, nome}.
    const PastaDuplo* p = id ? pasta_em(c, *id) : nullptr;
    if (!p) return nullptr;
    Json r = Json::object();
    r["id"] = p->id;
    r["nome"] = p->nome;
    return r;
}

// Counts the items whose folder is exactly pasta; items in subfolders are not counted.
template <class T>
std::uint64_t contar_em(const std::vector<T>& itens, std::uint64_t pasta) {
    return static_cast<std::uint64_t>(std::count_if(itens.begin(), itens.end(), [&](const T& i) { return i.pasta == pasta; }));
}

Json favorito_json(const ContaDuplo& c, const FavoritoDuplo& f) {
    Json r = Json::object();
    r["id"] = f.id;
    r["titulo"] = f.titulo;
    r["url"] = f.url;
    r["pasta"] = ref_pasta(c, f.pasta);
    r["criado_em"] = f.criado_em;
    r["atualizado_em"] = f.atualizado_em;
    return r;
}

// links counts only bookmarks directly in this folder. pai is the parent's id, or null for a
// top-level folder.
Json pasta_json(const ContaDuplo& c, const PastaDuplo& p) {
    Json r = Json::object();
    r["id"] = p.id;
    r["nome"] = p.nome;
    r["links"] = contar_em(c.favoritos, p.id);
    r["pai"] = p.pai ? Json(*p.pai) : Json(nullptr);
    return r;
}

// Form used by the notes folder routes: direct counts of notes and files, and no parent member.
Json pasta_nota_json(const ContaDuplo& c, const PastaDuplo& p) {
    Json r = Json::object();
    r["id"] = p.id;
    r["nome"] = p.nome;
    r["notas"] = contar_em(c.notas, p.id);
    r["arquivos"] = contar_em(c.arquivos, p.id);
    return r;
}

// Summary form for lists and deletions: a snippet and word count instead of the full content.
Json nota_resumo_json(const ContaDuplo& c, const NotaDuplo& n) {
    Json r = Json::object();
    r["id"] = n.id;
    r["titulo"] = n.titulo;
    r["trecho"] = trecho_de(n.conteudo);
    r["palavras"] = contar_palavras(n.conteudo);
    r["atualizada_em"] = n.atualizada_em;
    r["pasta"] = ref_pasta(c, n.pasta);
    return r;
}

// Full form: the content plus a link built from the state's origin, e.g. ORIGEM/notas/4 for note
// 4.
Json nota_json(const EstadoDuplo& e, const ContaDuplo& c, const NotaDuplo& n) {
    Json r = Json::object();
    r["id"] = n.id;
    r["titulo"] = n.titulo;
    r["conteudo"] = n.conteudo;
    r["palavras"] = contar_palavras(n.conteudo);
    r["atualizada_em"] = n.atualizada_em;
    r["link"] = e.origem + "/notas/" + std::to_string(n.id);
    r["pasta"] = ref_pasta(c, n.pasta);
    return r;
}

Json arquivo_json(const ContaDuplo& c, const ArquivoDuplo& a) {
    Json r = Json::object();
    r["id"] = a.id;
    r["nome"] = a.nome;
    r["tipo"] = a.tipo;
    // The size is the byte count of the stored content.
    r["tamanho"] = a.bytes.size();
    r["pasta"] = ref_pasta(c, a.pasta);
    r["criado_em"] = a.criado_em;
    return r;
}

// A bundle without a description gives JSON null.
Json descricao_json(const PacoteDuplo& p) { return p.descricao ? Json(*p.descricao) : Json(nullptr); }

// Only counts of bookmarks, notes and files, for listings and for the creation answer.
Json pacote_resumo_json(const PacoteDuplo& p) {
    Json r = Json::object();
    r["identificador"] = p.identificador;
    r["descricao"] = descricao_json(p);
    r["links"] = p.favoritos.size();
    r["sistema"] = p.sistema;
    r["com_pastas"] = p.com_pastas;
    r["notas"] = p.notas.size();
    r["arquivos"] = p.arquivos.size();
    return r;
}

// Detail form: bookmarks are listed in full, each with the folder name carried in the bundle (not
// an id); notes and files appear only as counts.
Json pacote_json(const PacoteDuplo& p) {
    Json r = Json::object();
    r["identificador"] = p.identificador;
    r["descricao"] = descricao_json(p);
    r["sistema"] = p.sistema;
    r["com_pastas"] = p.com_pastas;
    r["notas"] = p.notas.size();
    r["arquivos"] = p.arquivos.size();
    r["links"] = p.favoritos.size();
    Json favoritos = Json::array();
    for (const auto& f : p.favoritos) {
        Json item = Json::object();
        item["titulo"] = f.titulo;
        item["url"] = f.url;
        item["pasta"] = f.pasta ? Json(*f.pasta) : Json(nullptr);
        favoritos.push_back(std::move(item));
    }
    r["favoritos"] = std::move(favoritos);
    return r;
}

// ---------------------------------------------------------------- paging

struct Pagina {
    // Starting values, which ler_pagina always overwrites for limite.
    std::uint32_t limite = LIMITE_SEM_CONSULTA;
    std::uint32_t pagina = 1;
};

// A limite outside 1..100, such as 0 or 101, is an error, not clamped. One in range is still
// capped silently by limite_pagina. Errors go into erros so that other query problems are reported
// with them.
Pagina ler_pagina(const EstadoDuplo& estado, const Consulta& consulta, Erros& erros) {
    Pagina p;
    p.limite = std::min(LIMITE_SEM_CONSULTA, estado.limite_pagina);
    if (const auto* v = valor_consulta(consulta, "limite")) {
        const auto n = ler_decimal(*v);
        if (!n || *n < 1 || *n > LIMITE_MAXIMO)
            erros.adicionar("limite", "O limite deve ser um número inteiro de 1 a 100.");
        else
            p.limite = std::min(static_cast<std::uint32_t>(*n), estado.limite_pagina);
    }
    if (const auto* v = valor_consulta(consulta, "pagina")) {
        const auto n = ler_decimal(*v);
        // The page is bounded to the uint32 range, so any page number from 1 up is accepted, even
        // one past the last page.
        if (!n || *n < 1 || *n > UINT32_MAX)
            erros.adicionar("pagina", "A página deve ser um número inteiro a partir de 1.");
        else
            p.pagina = static_cast<std::uint32_t>(*n);
    }
    return p;
}

// paginas is the ceiling of total/limite, at least 1: 26 items at limite 25 give 2 pages, the
// second holding item 26 only. inicio is computed in 64 bits, so a huge page number gives an empty
// page, not a wrap. A page past the end still reports the number asked for.
Resposta paginar(std::vector<Json> itens, const Pagina& p) {
    const std::uint64_t total = itens.size();
    const std::uint64_t paginas = std::max<std::uint64_t>(1, (total + p.limite - 1) / p.limite);
    const std::uint64_t inicio = (static_cast<std::uint64_t>(p.pagina) - 1) * p.limite;
    Json dados_pagina = Json::array();
    for (std::uint64_t i = inicio; i < total && i < inicio + p.limite; ++i) dados_pagina.push_back(std::move(itens[i]));
    Json meta = Json::object();
    meta["total"] = total;
    meta["pagina"] = p.pagina;
    meta["paginas"] = paginas;
    meta["limite"] = p.limite;
    return lista(std::move(dados_pagina), std::move(meta));
}

// Every search word, folded, must occur in the folded haystack.
bool combina(const std::vector<std::string>& palavras, const std::string& texto) {
    // The haystack is folded once per item. The words come already folded from palavras_busca, so
    // both sides are in the same form, and each word is matched as a substring.
    const std::string alvo = dobrar(texto);
    return std::all_of(palavras.begin(), palavras.end(), [&](const std::string& p) { return alvo.find(p) != std::string::npos; });
}

// No "busca" member gives no words, and callers then skip filtering. A "busca" whose text yields
// no words does the same.
std::vector<std::string> palavras_busca(const Consulta& consulta) {
    const auto* busca = valor_consulta(consulta, "busca");
    return busca ? palavras_de(dobrar(*busca)) : std::vector<std::string>{};
}

// ---------------------------------------------------------------- folders

bool nome_de_pasta_valido(const std::string& nome, const char* campo, Erros& erros) {
    // Expects a name that is already trimmed. Only the first problem is recorded, and the boolean
    // lets callers stop early.
    if (nome.empty()) {
        erros.adicionar(campo, "Informe o nome da pasta.");
        return false;
    }
    if (contar_caracteres(nome) > MAX_NOME_PASTA) {
        erros.adicionar(campo, "O nome da pasta pode ter até 100 caracteres.");
        return false;
    }
    return true;
}

// Siblings are folders with the same parent, nullopt meaning the top level. Names are compared
// after dobrar, so two names that fold alike clash. exceto skips the folder being renamed or
// moved; 0 skips none, since folder ids start at 1.
bool irma_com_nome(const ContaDuplo& c, std::optional<std::uint64_t> pai, const std::string& nome, std::uint64_t exceto) {
    const std::string dobrado = dobrar(nome);
    return std::any_of(c.pastas.begin(), c.pastas.end(), [&](const PastaDuplo& p) {
        return p.id != exceto && p.pai == pai && dobrar(p.nome) == dobrado;
    });
}

// Where a bookmark, note or file goes: no folder, an existing folder, or (bookmarks and notes
// only) a new top-level folder by name.
struct Destino {
    // id set with nome_novo empty means an existing folder; id unset with nome_novo set means a
    // folder still to be created; both empty means no folder.
    std::optional<std::uint64_t> id;
    std::string nome_novo;
};

// "sem-pasta" means no folder, and a decimal means an existing folder's id. Other text, only where
// names are accepted, reuses a top-level folder whose folded name matches, or asks for a new one.
// So "12" never names a folder called "12".
std::expected<Destino, std::string> resolver_pasta(const ContaDuplo& c, const std::string& texto, bool aceita_nome) {
    const std::string t = aparar(texto);
    if (t == "sem-pasta") return Destino{};
    if (const auto n = ler_decimal(t)) {
        if (!pasta_em(c, *n)) return std::unexpected("A pasta " + t + " não existe.");
        return Destino{*n, {}};
    }
    if (!aceita_nome) return std::unexpected(std::string("Informe o número da pasta ou sem-pasta."));
    if (t.empty()) return std::unexpected(std::string("Informe a pasta."));
    if (contar_caracteres(t) > MAX_NOME_PASTA) return std::unexpected(std::string("O nome da pasta pode ter até 100 caracteres."));
    const std::string dobrado = dobrar(t);
    for (const auto& p : c.pastas)
        if (!p.pai && dobrar(p.nome) == dobrado) return Destino{p.id, {}};
    return Destino{std::nullopt, t};
}

// A new folder is created only here, after all validation, so a refused request leaves no folder
// behind.
std::optional<std::uint64_t> aplicar_destino(EstadoDuplo& e, ContaDuplo& c, const Destino& d) {
    if (!d.nome_novo.empty()) return e.semear_pasta(c, d.nome_novo, std::nullopt);
    return d.id;
}

// Reads the optional "pasta" text member into a destination.
std::optional<Destino> ler_destino(const ContaDuplo& c, const Json& corpo, bool aceita_nome, Erros& erros) {
    // An absent or non-text "pasta" gives nullopt, which callers read as "leave the folder as it
    // is". Any error is already in erros.
    const auto texto = ler_texto(corpo, "pasta", erros, "A pasta deve ser um texto: o número da pasta ou sem-pasta.");
    if (!texto) return std::nullopt;
    auto destino = resolver_pasta(c, *texto, aceita_nome);
    if (!destino) {
        erros.adicionar("pasta", destino.error());
        return std::nullopt;
    }
    return *destino;
}

// Picks the singular only for exactly 1: "1 link", but "0 links" and "2 links".
std::string contar(std::uint64_t n, std::string_view singular, std::string_view plural) {
    return std::to_string(n) + " " + std::string(n == 1 ? singular : plural);
}

// Deleting a folder removes its subfolders and everything in them. A folder that is not
// empty needs confirmar=true; the refusal names what would go and says "confirmar".
Resposta excluir_pasta(ContaDuplo& c, const ChaveApi& chave, const Pedido& pedido, std::uint64_t id, bool pelas_notas) {
    // The answer is built from pasta before anything is erased, because pasta points into c.pastas
    // and erase_if moves its elements.
    const PastaDuplo* pasta = pasta_em(c, id);
    if (!pasta) return erro(404, "Pasta não encontrada.");
    // ids holds the folder itself and every descendant. An item is inside when its folder is any
    // of them.
    const auto ids = subarvore(c, id);
    const auto dentro = [&](const std::optional<std::uint64_t>& p) { return p && std::find(ids.begin(), ids.end(), *p) != ids.end(); };
    const auto links = static_cast<std::uint64_t>(std::count_if(c.favoritos.begin(), c.favoritos.end(), [&](const auto& f) { return dentro(f.pasta); }));
    const auto notas = static_cast<std::uint64_t>(std::count_if(c.notas.begin(), c.notas.end(), [&](const auto& n) { return dentro(n.pasta); }));
    const auto arquivos = static_cast<std::uint64_t>(std::count_if(c.arquivos.begin(), c.arquivos.end(), [&](const auto& a) { return dentro(a.pasta); }));
    const std::uint64_t subpastas = ids.size() - 1;

    // The route's own scope was checked already. Deleting through the bookmark folders route also
    // needs the notes delete scope when notes or files would go, and through the notes route the
    // bookmark delete scope when bookmarks would go.
    if (!pelas_notas && notas + arquivos > 0 && !permite(chave, "notas:excluir")) return sem_permissao("notas:excluir");
    if (pelas_notas && links > 0 && !permite(chave, "favoritos:excluir")) return sem_permissao("favoritos:excluir");

    // Only the exact texts "true" and "false" are accepted; anything else is a 422, even when the
    // folder is empty.
    bool confirmar = false;
    if (const auto* v = valor_consulta(pedido.consulta, "confirmar")) {
        if (*v == "true")
            confirmar = true;
        else if (*v != "false")
            return invalido("confirmar", "Use confirmar=true ou confirmar=false.");
    }
    // An empty subfolder counts too, so a folder whose only content is an empty child still needs
    // confirmar=true.
    if (!confirmar && links + notas + arquivos + subpastas > 0) {
        return invalido("confirmar", "A pasta \"" + pasta->nome + "\" não está vazia: tem " + contar(links, "link", "links") +
                                         ", " + contar(notas, "nota", "notas") + ", " + contar(arquivos, "arquivo", "arquivos") +
                                         " e " + contar(subpastas, "subpasta", "subpastas") +
                                         ". Para excluir tudo junto, envie confirmar=true.");
    }
    Json r = Json::object();
    r["id"] = pasta->id;
    r["nome"] = pasta->nome;
    r["links_excluidos"] = links;
    r["notas_excluidas"] = notas;
    r["arquivos_excluidos"] = arquivos;
    r["pastas_excluidas"] = subpastas;
    // Items are erased before their folders, and everything is tested against the ids collected
    // before any change.
    std::erase_if(c.favoritos, [&](const auto& f) { return dentro(f.pasta); });
    std::erase_if(c.notas, [&](const auto& n) { return dentro(n.pasta); });
    std::erase_if(c.arquivos, [&](const auto& a) { return dentro(a.pasta); });
    std::erase_if(c.pastas, [&](const PastaDuplo& p) { return std::find(ids.begin(), ids.end(), p.id) != ids.end(); });
    return dados(r);
}

// Orders by folded name, with ties broken by id. The result holds pointers into c.pastas, valid
// until that vector changes.
std::vector<const PastaDuplo*> pastas_ordenadas(const ContaDuplo& c) {
    std::vector<const PastaDuplo*> r;
    for (const auto& p : c.pastas) r.push_back(&p);
    std::stable_sort(r.begin(), r.end(), [](const PastaDuplo* a, const PastaDuplo* b) {
        const auto da = dobrar(a->nome), db = dobrar(b->nome);
        return da != db ? da < db : a->id < b->id;
    });
    return r;
}

// Returns every folder of the account on one page, sorted, with bookmark counts.
Resposta listar_pastas(const ContaDuplo& c) {
    Json itens = Json::array();
    for (const auto* p : pastas_ordenadas(c)) itens.push_back(pasta_json(c, *p));
    return lista(std::move(itens), meta_inteira(c.pastas.size()));
}

// An absent "nome" and a non-text one are each reported once. A "pai" that is absent or null means
// the top level. Type and existence errors are answered together before the trimmed name is
// checked.
Resposta criar_pasta(EstadoDuplo& e, ContaDuplo& c, const Json& corpo) {
    Erros erros;
    const auto nome = ler_texto(corpo, "nome", erros, "O nome da pasta deve ser um texto.");
    if (!corpo.contains("nome")) erros.adicionar("nome", "Informe o nome da pasta.");
    std::optional<std::uint64_t> pai;
    if (const auto it = corpo.find("pai"); it != corpo.end() && !it->is_null()) {
        if (!it->is_number_unsigned())
            erros.adicionar("pai", "A pasta mãe deve ser um número.");
        else if (!pasta_em(c, it->get<std::uint64_t>()))
            erros.adicionar("pai", "A pasta mãe não existe.");
        else
            pai = it->get<std::uint64_t>();
    }
    if (!erros.vazio()) return erros.resposta();
    // Reaching here means "nome" was a string, so the optional is set.
    const std::string limpo = aparar(*nome);
    if (!nome_de_pasta_valido(limpo, "nome", erros)) return erros.resposta();
    // With max_niveis 3, a parent at level 3 would put the new folder at level 4, which is
    // refused.
    if (pai && nivel_da_pasta(c, *pai) + 1 > e.max_niveis)
        return invalido("pai", "As pastas podem ter até " + std::to_string(e.max_niveis) + " níveis.");
    if (irma_com_nome(c, pai, limpo, 0)) return invalido("nome", "Já existe uma pasta com esse nome aqui.");
    const auto id = e.semear_pasta(c, limpo, pai);
    return dados(pasta_json(c, *pasta_em(c, id)), 201);
}

// novo_pai has three states: unset leaves the parent as it is, set to an empty optional moves the
// folder to the top level, and set to an id moves it under that folder.
Resposta mudar_pasta(EstadoDuplo& e, ContaDuplo& c, std::uint64_t id, const Json& corpo) {
    PastaDuplo* pasta = achar_pasta(c, id);
    if (!pasta) return erro(404, "Pasta não encontrada.");
    Erros erros;
    const auto nome = ler_texto(corpo, "nome", erros, "O nome da pasta deve ser um texto.");
    std::optional<std::optional<std::uint64_t>> novo_pai;
    if (const auto it = corpo.find("pai"); it != corpo.end()) {
        if (it->is_null()) {
            novo_pai = std::optional<std::uint64_t>{};
        } else if (!it->is_number_unsigned()) {
            erros.adicionar("pai", "A pasta mãe deve ser um número.");
        } else {
            const auto pai = it->get<std::uint64_t>();
            // Moving a folder under itself or one of its descendants is refused, since the subtree
            // would lose its link to the top.
            const auto sub = subarvore(c, id);
            if (!pasta_em(c, pai))
                erros.adicionar("pai", "A pasta mãe não existe.");
            else if (std::find(sub.begin(), sub.end(), pai) != sub.end())
                erros.adicionar("pai", "Uma pasta não pode ir para dentro dela mesma.");
            else if (nivel_da_pasta(c, pai) + altura_da_pasta(c, id) > e.max_niveis)
                erros.adicionar("pai", "As pastas podem ter até " + std::to_string(e.max_niveis) + " níveis.");
            else
                novo_pai = pai;
        }
    }
    // The name stays as it is unless one is sent; a sent name is trimmed and validated with the
    // other errors.
    std::string limpo = pasta->nome;
    if (nome) {
        limpo = aparar(*nome);
        nome_de_pasta_valido(limpo, "nome", erros);
    }
    if (!erros.vazio()) return erros.resposta();
    const auto pai_final = novo_pai ? *novo_pai : pasta->pai;
    // The sibling check runs only when the name or the parent changes. It uses the final parent
    // and skips the folder itself.
    if ((nome || novo_pai) && irma_com_nome(c, pai_final, limpo, id))
        return invalido("nome", "Já existe uma pasta com esse nome aqui.");
    pasta->nome = limpo;
    pasta->pai = pai_final;
    return dados(pasta_json(c, *pasta));
}

// Answers the whole tree in one call: the sorted folders, then every bookmark, and notes and files
// only when the key may read notes. Item ids carry an l, n or a prefix so that kinds never
// collide. Files are marked "img" for image/ types and "pdf" for anything else.
Resposta arvore(const EstadoDuplo& e, const ContaDuplo& c, const ChaveApi& chave) {
    Json pastas = Json::array();
    for (const auto* p : pastas_ordenadas(c)) {
        Json item = Json::object();
        item["id"] = p->id;
        item["pai"] = p->pai ? Json(*p->pai) : Json(nullptr);
        item["nome"] = p->nome;
        pastas.push_back(std::move(item));
    }
    const auto pasta_de = [](std::optional<std::uint64_t> p) { return p ? Json(*p) : Json(nullptr); };
    Json itens = Json::array();
    for (const auto& f : c.favoritos) {
        Json item = Json::object();
        item["id"] = "l" + std::to_string(f.id);
        item["t"] = "link";
        item["nome"] = f.titulo;
        item["url"] = f.url;
        item["pasta"] = pasta_de(f.pasta);
        itens.push_back(std::move(item));
    }
    if (permite(chave, "notas:ler")) {
        for (const auto& n : c.notas) {
            Json item = Json::object();
            item["id"] = "n" + std::to_string(n.id);
            item["t"] = "nota";
            item["nome"] = n.titulo;
            item["pasta"] = pasta_de(n.pasta);
            item["d"] = n.atualizada_em;
            itens.push_back(std::move(item));
        }
        for (const auto& a : c.arquivos) {
            Json item = Json::object();
            item["id"] = "a" + std::to_string(a.id);
            item["t"] = a.tipo.starts_with("image/") ? "img" : "pdf";
            item["nome"] = a.nome;
            item["pasta"] = pasta_de(a.pasta);
            item["tam"] = a.bytes.size();
            item["d"] = a.criado_em;
            itens.push_back(std::move(item));
        }
    }
    Json r = Json::object();
    r["pastas"] = std::move(pastas);
    r["itens"] = std::move(itens);
    // Reports usage and quota with the tree, in bytes of stored files.
    r["uso"] = c.usado();
    r["limite"] = c.cota;
    r["max_niveis"] = e.max_niveis;
    return dados(r);
}

// ---------------------------------------------------------------- bookmarks

std::optional<std::string> validar_url(const std::string& url) {
    const std::string baixa = minusculas(url.substr(0, 8));
    if (!baixa.starts_with("http://") && !baixa.starts_with("https://"))
        return "O endereço precisa começar com http:// ou https://.";
    if (contem_espaco(url)) return "O endereço não pode ter espaços.";
    if (contar_caracteres(url) > MAX_URL) return "O endereço pode ter até 2048 caracteres.";
    return std::nullopt;
}

// Query errors from paging, folder filter and order are answered together. A blank "pasta" filter
// is ignored. A number keeps only bookmarks directly in that folder, even a folder that does not
// exist, which gives an empty list.
Resposta listar_favoritos(const EstadoDuplo& e, const ContaDuplo& c, const Consulta& consulta) {
    Erros erros;
    const Pagina pagina = ler_pagina(e, consulta, erros);
    // The outer optional says whether to filter at all; the inner nullopt selects bookmarks
    // without a folder.
    std::optional<std::optional<std::uint64_t>> filtro_pasta;
    if (const auto* v = valor_consulta(consulta, "pasta"); v && !aparar(*v).empty()) {
        const std::string t = aparar(*v);
        if (t == "sem-pasta")
            filtro_pasta = std::optional<std::uint64_t>{};
        else if (const auto n = ler_decimal(t))
            filtro_pasta = *n;
        else
            erros.adicionar("pasta", "A pasta deve ser um número ou sem-pasta.");
    }
    std::string ordem = "recentes";
    if (const auto* v = valor_consulta(consulta, "ordem")) {
        if (*v == "nome" || *v == "recentes" || *v == "antigos" || *v == "pasta")
            ordem = *v;
        else
            erros.adicionar("ordem", "A ordem deve ser nome, recentes, antigos ou pasta.");
    }
    if (!erros.vazio()) return erros.resposta();

    const auto palavras = palavras_busca(consulta);
    std::vector<const FavoritoDuplo*> achados;
    for (const auto& f : c.favoritos) {
        if (filtro_pasta && f.pasta != *filtro_pasta) continue;
        // The search runs over the title and the URL joined by a space, so a word may match in
        // either one.
        if (!palavras.empty() && !combina(palavras, f.titulo + " " + f.url)) continue;
        achados.push_back(&f);
    }
    const auto nome_pasta = [&](const FavoritoDuplo* f) {
        const PastaDuplo* p = f->pasta ? pasta_em(c, *f->pasta) : nullptr;
        return p ? std::optional<std::string>(dobrar(p->nome)) : std::nullopt;
    };
    // "recentes" puts the newest criado_em first, ties by higher id; "antigos" is the reverse.
    // "nome" uses the folded title, then id. "pasta" uses the folded folder name, falling back to
    // the title order on ties. Timestamps are compared as text.
    std::stable_sort(achados.begin(), achados.end(), [&](const FavoritoDuplo* a, const FavoritoDuplo* b) {
        if (ordem == "recentes") return a->criado_em != b->criado_em ? a->criado_em > b->criado_em : a->id > b->id;
        if (ordem == "antigos") return a->criado_em != b->criado_em ? a->criado_em < b->criado_em : a->id < b->id;
        if (ordem == "pasta") {
            const auto pa = nome_pasta(a), pb = nome_pasta(b);
            if (pa != pb) return pa && (!pb || *pa < *pb);  // bookmarks without a folder last
        }
        const auto ta = dobrar(a->titulo), tb = dobrar(b->titulo);
        return ta != tb ? ta < tb : a->id < b->id;
    });
    std::vector<Json> itens;
    for (const auto* f : achados) itens.push_back(favorito_json(c, *f));
    return paginar(std::move(itens), pagina);
}

// Serves both creation (existente null) and PATCH. On creation url is required, and a missing or
// blank title becomes the URL. On update only the members sent change; sending a blank title sets
// it to the URL, the new one when a URL is sent too.
Resposta gravar_favorito(EstadoDuplo& e, ContaDuplo& c, FavoritoDuplo* existente, const Json& corpo) {
    Erros erros;
    const auto titulo = ler_texto(corpo, "titulo", erros, "O título deve ser um texto.");
    const auto url = ler_texto(corpo, "url", erros, "O endereço deve ser um texto.");
    const auto destino = ler_destino(c, corpo, true, erros);
    // Only an absent url is reported here; a non-text url already has its own error from
    // ler_texto.
    if (!existente && !url && !corpo.contains("url")) erros.adicionar("url", "Informe o endereço.");
    std::string url_limpa;
    if (url) {
        url_limpa = aparar(*url);
        if (const auto problema = validar_url(url_limpa)) erros.adicionar("url", *problema);
    }
    std::string titulo_limpo;
    if (titulo) {
        titulo_limpo = aparar(*titulo);
        if (contar_caracteres(titulo_limpo) > MAX_TITULO) erros.adicionar("titulo", "O título pode ter até 255 caracteres.");
    }
    if (!erros.vazio()) return erros.resposta();
    // The bookmark limit is per account and is checked only on creation, after validation, so
    // invalid input is reported before the limit is.
    if (!existente && c.favoritos.size() >= e.limite_favoritos)
        return erro(422, "Você chegou ao limite de " + std::to_string(e.limite_favoritos) + " favoritos.");

    if (!existente) {
        FavoritoDuplo novo;
        novo.url = url_limpa;
        novo.titulo = titulo_limpo.empty() ? url_limpa : titulo_limpo;
        if (destino) novo.pasta = aplicar_destino(e, c, *destino);
        e.semear_favorito(c, std::move(novo));
        // semear_favorito appends, so back() is the bookmark just created.
        return dados(favorito_json(c, c.favoritos.back()), 201);
    }
    if (url) existente->url = url_limpa;
    if (titulo) existente->titulo = titulo_limpo.empty() ? existente->url : titulo_limpo;
    if (destino) existente->pasta = aplicar_destino(e, c, *destino);
    // atualizado_em is refreshed on every PATCH, even one that changes nothing.
    existente->atualizado_em = agora_texto();
    return dados(favorito_json(c, *existente));
}

// ---------------------------------------------------------------- notes

Resposta listar_notas(const EstadoDuplo& e, const ContaDuplo& c, const Consulta& consulta) {
    // Puts the most recently updated notes first, ties by higher id. The search covers the title
    // and the content joined by a space.
    Erros erros;
    const Pagina pagina = ler_pagina(e, consulta, erros);
    if (!erros.vazio()) return erros.resposta();
    const auto palavras = palavras_busca(consulta);
    std::vector<const NotaDuplo*> achadas;
    for (const auto& n : c.notas)
        if (palavras.empty() || combina(palavras, n.titulo + " " + n.conteudo)) achadas.push_back(&n);
    std::stable_sort(achadas.begin(), achadas.end(), [](const NotaDuplo* a, const NotaDuplo* b) {
        return a->atualizada_em != b->atualizada_em ? a->atualizada_em > b->atualizada_em : a->id > b->id;
    });
    std::vector<Json> itens;
    for (const auto* n : achadas) itens.push_back(nota_resumo_json(c, *n));
    return paginar(std::move(itens), pagina);
}

// Expects a trimmed title and records only its first problem.
bool titulo_de_nota_valido(const std::string& titulo, Erros& erros) {
    if (titulo.empty()) {
        erros.adicionar("titulo", "Informe o título da nota.");
        return false;
    }
    if (contar_caracteres(titulo) > MAX_TITULO) {
        erros.adicionar("titulo", "O título pode ter até 255 caracteres.");
        return false;
    }
    return true;
}

// A title is required: absent, empty or blank each give an error. A non-text title has its own
// error and is not checked twice. The content defaults to empty, and the folder may be created by
// name.
Resposta criar_nota(EstadoDuplo& e, ContaDuplo& c, const Json& corpo) {
    Erros erros;
    const auto titulo = ler_texto(corpo, "titulo", erros, "O título deve ser um texto.");
    const auto conteudo = ler_texto(corpo, "conteudo", erros, "O conteúdo deve ser um texto.");
    const auto destino = ler_destino(c, corpo, true, erros);
    const std::string titulo_limpo = titulo ? aparar(*titulo) : std::string();
    if (titulo || !corpo.contains("titulo")) titulo_de_nota_valido(titulo_limpo, erros);
    if (conteudo && contar_caracteres(*conteudo) > MAX_CONTEUDO_NOTA)
        erros.adicionar("conteudo", "A nota pode ter até 100000 caracteres.");
    if (!erros.vazio()) return erros.resposta();
    NotaDuplo nota;
    nota.titulo = titulo_limpo;
    nota.conteudo = conteudo.value_or("");
    if (destino) nota.pasta = aplicar_destino(e, c, *destino);
    e.semear_nota(c, std::move(nota));
    return dados(nota_json(e, c, c.notas.back()), 201);
}

// conteudo and modo go together: either one without the other is an error, unless the other was
// sent with the wrong type and so has its own error. "acrescentar" adds a newline first unless the
// note is empty or already ends in one: "a" plus "b" gives "a\nb", and "a\n" plus "b" gives the
// same.
Resposta mudar_nota(EstadoDuplo& e, ContaDuplo& c, NotaDuplo& nota, const Json& corpo) {
    Erros erros;
    const auto titulo = ler_texto(corpo, "titulo", erros, "O título deve ser um texto.");
    const auto destino = ler_destino(c, corpo, true, erros);
    const auto conteudo = ler_texto(corpo, "conteudo", erros, "O conteúdo deve ser um texto.");
    const auto modo = ler_texto(corpo, "modo", erros, "O modo deve ser acrescentar ou substituir.");
    std::string titulo_limpo;
    if (titulo) {
        titulo_limpo = aparar(*titulo);
        titulo_de_nota_valido(titulo_limpo, erros);
    }
    std::string novo_conteudo = nota.conteudo;
    if (conteudo && !modo && !corpo.contains("modo")) erros.adicionar("modo", "Informe o modo: acrescentar ou substituir.");
    if (modo && !conteudo && !corpo.contains("conteudo")) erros.adicionar("conteudo", "Informe o conteúdo.");
    if (modo && *modo != "acrescentar" && *modo != "substituir")
        erros.adicionar("modo", "O modo deve ser acrescentar ou substituir.");
    if (conteudo && modo && *modo == "substituir") novo_conteudo = *conteudo;
    if (conteudo && modo && *modo == "acrescentar") {
        if (!novo_conteudo.empty() && novo_conteudo.back() != '\n') novo_conteudo.push_back('\n');
        novo_conteudo += *conteudo;
    }
    // The length limit applies to the resulting content, so appending can be refused even when the
    // appended text alone is short.
    if (contar_caracteres(novo_conteudo) > MAX_CONTEUDO_NOTA) erros.adicionar("conteudo", "A nota pode ter até 100000 caracteres.");
    if (!erros.vazio()) return erros.resposta();
    if (titulo) nota.titulo = titulo_limpo;
    if (destino) nota.pasta = aplicar_destino(e, c, *destino);
    nota.conteudo = std::move(novo_conteudo);
    // atualizada_em is refreshed on every successful PATCH.
    nota.atualizada_em = agora_texto();
    return dados(nota_json(e, c, nota));
}

// Lists the same folders as the bookmark routes, but counts the notes and files directly in each.
Resposta listar_pastas_notas(const ContaDuplo& c) {
    Json itens = Json::array();
    for (const auto* p : pastas_ordenadas(c)) itens.push_back(pasta_nota_json(c, *p));
    return lista(std::move(itens), meta_inteira(c.pastas.size()));
}

// Always creates a top-level folder. With mover_sem_pasta=true, every note and file without a
// folder moves into it; bookmarks stay where they are.
Resposta criar_pasta_notas(EstadoDuplo& e, ContaDuplo& c, const Json& corpo) {
    Erros erros;
    const auto nome = ler_texto(corpo, "nome", erros, "O nome da pasta deve ser um texto.");
    const auto mover = ler_booleano(corpo, "mover_sem_pasta", erros);
    const std::string limpo = nome ? aparar(*nome) : std::string();
    if (nome || !corpo.contains("nome")) nome_de_pasta_valido(limpo, "nome", erros);
    if (!erros.vazio()) return erros.resposta();
    if (irma_com_nome(c, std::nullopt, limpo, 0)) return invalido("nome", "Já existe uma pasta com esse nome aqui.");
    const auto id = e.semear_pasta(c, limpo, std::nullopt);
    if (mover.value_or(false)) {
        for (auto& n : c.notas)
            if (!n.pasta) n.pasta = id;
        for (auto& a : c.arquivos)
            if (!a.pasta) a.pasta = id;
    }
    return dados(pasta_nota_json(c, *pasta_em(c, id)), 201);
}

// Changes only the name; the clash check runs among siblings under the folder's current parent.
Resposta renomear_pasta_notas(ContaDuplo& c, std::uint64_t id, const Json& corpo) {
    PastaDuplo* pasta = achar_pasta(c, id);
    if (!pasta) return erro(404, "Pasta não encontrada.");
    Erros erros;
    const auto nome = ler_texto(corpo, "nome", erros, "O nome da pasta deve ser um texto.");
    const std::string limpo = nome ? aparar(*nome) : std::string();
    if (nome || !corpo.contains("nome")) nome_de_pasta_valido(limpo, "nome", erros);
    if (!erros.vazio()) return erros.resposta();
    if (irma_com_nome(c, pasta->pai, limpo, id)) return invalido("nome", "Já existe uma pasta com esse nome aqui.");
    pasta->nome = limpo;
    return dados(pasta_nota_json(c, *pasta));
}

// ---------------------------------------------------------------- note files

Resposta listar_arquivos(const ContaDuplo& c) {
    // Returns every file on one page; the meta also carries bytes used and the quota.
    Json itens = Json::array();
    for (const auto& a : c.arquivos) itens.push_back(arquivo_json(c, a));
    Json meta = meta_inteira(c.arquivos.size());
    meta["usado"] = c.usado();
    meta["cota"] = c.cota;
    return lista(std::move(itens), std::move(meta));
}

// Uses the first file part named "arquivo" and the first non-file part named "pasta". The folder
// takes only a number or "sem-pasta", never a name. The file checks run in order: missing, empty,
// over 10 MB, unknown type, then quota. A file that exactly fills the quota is accepted.
Resposta enviar_arquivo(EstadoDuplo& e, ContaDuplo& c, const Pedido& pedido) {
    if (!minusculas(pedido.tipo_conteudo).starts_with("multipart/form-data"))
        return erro(415, "Envie o arquivo como multipart/form-data.");
    const auto partes = ler_multipart(pedido.tipo_conteudo, pedido.corpo);
    if (!partes) return erro(400, partes.error());
    const ParteMultipart* arquivo = nullptr;
    const ParteMultipart* pasta = nullptr;
    for (const auto& p : *partes) {
        if (p.nome == "arquivo" && p.arquivo && !arquivo) arquivo = &p;
        if (p.nome == "pasta" && !p.arquivo && !pasta) pasta = &p;
    }
    Erros erros;
    Destino destino;
    if (pasta) {
        auto d = resolver_pasta(c, pasta->conteudo, false);
        if (d)
            destino = *d;
        else
            erros.adicionar("pasta", d.error());
    }
    std::string tipo;
    if (!arquivo) {
        erros.adicionar("arquivo", "Envie o arquivo.");
    } else if (arquivo->conteudo.empty()) {
        erros.adicionar("arquivo", "O arquivo está vazio.");
    } else if (arquivo->conteudo.size() > TAMANHO_MAXIMO_ARQUIVO) {
        erros.adicionar("arquivo", "O arquivo passa de 10 MB.");
    } else if (const auto t = detectar_tipo(arquivo->conteudo)) {
        tipo = *t;
        if (c.usado() + arquivo->conteudo.size() > c.cota)
            erros.adicionar("arquivo", "Sem espaço para este arquivo: a conta usa " + std::to_string(c.usado()) + " de " +
                                           std::to_string(c.cota) + " bytes.");
    } else {
        erros.adicionar("arquivo", "Envie um PDF ou uma imagem (JPEG, PNG, WebP ou GIF).");
    }
    if (!erros.vazio()) return erros.resposta();
    ArquivoDuplo novo;
    // The sent file name is trimmed and cut by cortar to the title limit. A blank name becomes
    // "arquivo".
    novo.nome = cortar(aparar(*arquivo->arquivo), MAX_TITULO);
    if (novo.nome.empty()) novo.nome = "arquivo";
    novo.bytes = arquivo->conteudo;
    novo.tipo = tipo;
    novo.pasta = destino.id;
    e.semear_arquivo(c, std::move(novo));
    return dados(arquivo_json(c, c.arquivos.back()), 201);
}

// Builds the download name by replacing control bytes, every non-ASCII byte, quotes, backslashes
// and slashes with '_', so a/b"c.pdf becomes a_b_c.pdf. Each byte of a multibyte character becomes
// its own '_'.
Resposta baixar_arquivo(const ArquivoDuplo& a) {
    std::string nome;
    for (const char ch : a.nome) {
        const auto u = static_cast<unsigned char>(ch);
        nome.push_back(u < 0x20 || u >= 0x7F || ch == '"' || ch == '\\' || ch == '/' ? '_' : ch);
    }
    Resposta r{200, a.bytes, a.tipo, {}};
    r.cabecalhos.emplace_back("Content-Disposition", "inline; filename=\"" + nome + "\"");
    return r;
}

// "pasta" is required and names are refused. When erros is empty, ler_destino returned a
// destination, so the dereference is reached only with one.
Resposta mover_arquivo(ContaDuplo& c, ArquivoDuplo& a, const Json& corpo) {
    Erros erros;
    if (!corpo.contains("pasta")) erros.adicionar("pasta", "Informe a pasta: o número da pasta ou sem-pasta.");
    const auto destino = ler_destino(c, corpo, false, erros);
    if (!erros.vazio()) return erros.resposta();
    a.pasta = destino->id;
    return dados(arquivo_json(c, a));
}

// ---------------------------------------------------------------- bundles

std::string dono_do_pacote(const PacoteDuplo& p) { return p.identificador.substr(0, p.identificador.find('.')); }
// The name is what follows the first dot: "x.y" gives owner "x" and name "y". Without a dot, the
// whole identifier is both owner and name.
std::string nome_do_pacote(const PacoteDuplo& p) {
    const auto ponto = p.identificador.find('.');
    return ponto == std::string::npos ? p.identificador : p.identificador.substr(ponto + 1);
}

// Allows 1 to 50 ASCII letters, digits, '-' and '_', so the slug cannot add another dot to the
// identifier.
bool nome_de_pacote_valido(std::string_view nome) {
    return !nome.empty() && nome.size() <= 50 && std::all_of(nome.begin(), nome.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
           });
}

// Exact match on the full owner.name identifier across every account's bundles.
PacoteDuplo* achar_pacote(EstadoDuplo& e, std::string_view identificador) {
    const auto it = std::find_if(e.pacotes.begin(), e.pacotes.end(), [&](const PacoteDuplo& p) { return p.identificador == identificador; });
    return it == e.pacotes.end() ? nullptr : &*it;
}

// Lists the account's own non-system bundles first, then every system bundle; the total counts
// both.
Resposta listar_pacotes(const EstadoDuplo& e, const ContaDuplo& c) {
    Json itens = Json::array();
    for (const auto& p : e.pacotes)
        if (!p.sistema && dono_do_pacote(p) == c.apelido) itens.push_back(pacote_resumo_json(p));
    for (const auto& p : e.pacotes)
        if (p.sistema) itens.push_back(pacote_resumo_json(p));
    const auto total = itens.size();
    return lista(std::move(itens), meta_inteira(total));
}

// Draws 8 symbols uniformly from the 32-symbol alphabet using random_device.
std::string gerar_codigo() {
    static constexpr std::string_view LETRAS = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device aleatorio;
    std::uniform_int_distribution<std::size_t> escolha(0, LETRAS.size() - 1);
    std::string codigo;
    for (int i = 0; i < 8; ++i) codigo.push_back(LETRAS[escolha(aleatorio)]);
    return codigo;
}

// After validation, the order is: the own-bundle limit, the name clash, collecting the content,
// checking that content exists, and the consent for notes or files. Only then is the bundle
// stored.
Resposta criar_pacote(EstadoDuplo& e, ContaDuplo& c, const Json& corpo) {
    Erros erros;
    const auto slug = ler_texto(corpo, "slug", erros, "O nome do pacote deve ser um texto.");
    if (!slug && !corpo.contains("slug")) erros.adicionar("slug", "Informe o nome do pacote.");
    if (slug && !nome_de_pacote_valido(*slug))
        erros.adicionar("slug", "O nome do pacote só pode ter letras sem acento, números, - e _ (até 50).");
    std::optional<std::string> descricao;
    if (const auto it = corpo.find("descricao"); it != corpo.end() && !it->is_null()) {
        if (!it->is_string())
            erros.adicionar("descricao", "A descrição deve ser um texto.");
        else if (contar_caracteres(aparar(it->get<std::string>())) > MAX_TITULO)
            erros.adicionar("descricao", "A descrição pode ter até 255 caracteres.");
        else if (auto d = aparar(it->get<std::string>()); !d.empty())
            descricao = std::move(d);
    }
    std::optional<std::uint64_t> pasta;
    if (const auto it = corpo.find("pasta"); it != corpo.end() && !it->is_null()) {
        if (!it->is_number_unsigned())
            erros.adicionar("pasta", "A pasta deve ser um número.");
        else if (!pasta_em(c, it->get<std::uint64_t>()))
            erros.adicionar("pasta", "A pasta não existe.");
        else
            pasta = it->get<std::uint64_t>();
    }
    const bool completo = ler_booleano(corpo, "completo", erros).value_or(false);
    const bool com_codigo = ler_booleano(corpo, "codigo", erros).value_or(false);
    const bool publico = ler_booleano(corpo, "publico", erros).value_or(false);
    if (!erros.vazio()) return erros.resposta();

    // The limit counts the account's non-system bundles and is checked before the name, so an 11th
    // bundle is refused even with a fresh name.
    const auto proprios = std::count_if(e.pacotes.begin(), e.pacotes.end(),
                                        [&](const PacoteDuplo& p) { return !p.sistema && dono_do_pacote(p) == c.apelido; });
    if (static_cast<std::size_t>(proprios) >= LIMITE_PACOTES_PROPRIOS)
        return invalido("slug", "Você já tem 10 pacotes, o limite.");
    PacoteDuplo novo;
    // Reaching here means "slug" was a valid string, so the optional is set.
    novo.identificador = c.apelido + "." + *slug;
    if (achar_pacote(e, novo.identificador)) return invalido("slug", "Você já tem um pacote com esse nome.");

    // Without a folder, everything goes in. With one, only items in its subtree go in; items
    // without a folder are then left out.
    std::vector<std::uint64_t> ids;
    if (pasta) ids = subarvore(c, *pasta);
    const auto incluido = [&](std::optional<std::uint64_t> p) {
        return !pasta || (p && std::find(ids.begin(), ids.end(), *p) != ids.end());
    };
    const auto nome_de = [&](std::optional<std::uint64_t> p) -> std::optional<std::string> {
        const PastaDuplo* achada = p ? pasta_em(c, *p) : nullptr;
        return achada ? std::optional<std::string>(achada->nome) : std::nullopt;
    };
    // Counts distinct folder names, so two folders with the same name count once in the summary.
    std::set<std::string> nomes_de_pastas;
    for (const auto& f : c.favoritos)
        if (incluido(f.pasta)) novo.favoritos.push_back({f.titulo, f.url, nome_de(f.pasta)});
    // Notes and files go in only with completo=true; com_pastas records that choice below.
    if (completo) {
        for (const auto& n : c.notas)
            if (incluido(n.pasta)) novo.notas.push_back({n.titulo, n.conteudo, nome_de(n.pasta)});
        for (const auto& a : c.arquivos)
            if (incluido(a.pasta)) novo.arquivos.push_back({a.nome, a.bytes, a.tipo, nome_de(a.pasta)});
    }
    for (const auto& f : novo.favoritos)
        if (f.pasta) nomes_de_pastas.insert(*f.pasta);
    for (const auto& n : novo.notas)
        if (n.pasta) nomes_de_pastas.insert(*n.pasta);
    for (const auto& a : novo.arquivos)
        if (a.pasta) nomes_de_pastas.insert(*a.pasta);
    if (novo.favoritos.empty() && novo.notas.empty() && novo.arquivos.empty())
        return invalido("pasta", "Não há nada para pôr no pacote.");
    // A bundle carrying notes or files needs either a code or an explicit publico=true.
    if (!novo.notas.empty() || !novo.arquivos.empty()) {
        if (!com_codigo && !publico)
            return invalido("publico",
                            "Um pacote sem código com notas ou arquivos fica aberto a quem souber o nome. Envie publico=true "
                            "para concordar.");
    }
    novo.descricao = descricao;
    novo.com_pastas = completo;
    novo.publico = publico;
    if (com_codigo) novo.codigo = gerar_codigo();

    Json r = pacote_resumo_json(novo);
    // The code appears in the creation answer; pacote_json and the list answers never include it.
    r["codigo"] = novo.codigo ? Json(*novo.codigo) : Json(nullptr);
    Json resumo = Json::object();
    resumo["pastas"] = nomes_de_pastas.size();
    resumo["links"] = novo.favoritos.size();
    resumo["notas"] = novo.notas.size();
    resumo["arquivos"] = novo.arquivos.size();
    r["resumo"] = std::move(resumo);
    // Stored only after the answer is built, since novo is moved here.
    e.pacotes.push_back(std::move(novo));
    return dados(r, 201);
}

// "modo" accepts only "adicionar". A bundle with a code requires that code, compared after
// trimming, unless the loading account owns it; omitting the code counts as a mismatch.
Resposta carregar_pacote(EstadoDuplo& e, ContaDuplo& c, const PacoteDuplo& pacote, const Json& corpo) {
    Erros erros;
    const auto modo = ler_texto(corpo, "modo", erros, "O modo deve ser adicionar.");
    if (modo && *modo != "adicionar") erros.adicionar("modo", "O modo deve ser adicionar.");
    const bool completo = ler_booleano(corpo, "completo", erros).value_or(false);
    std::optional<std::string> codigo;
    if (const auto it = corpo.find("codigo"); it != corpo.end() && !it->is_null()) {
        if (it->is_string())
            codigo = aparar(it->get<std::string>());
        else
            erros.adicionar("codigo", "O código deve ser um texto.");
    }
    if (!erros.vazio()) return erros.resposta();
    if (pacote.codigo && dono_do_pacote(pacote) != c.apelido && codigo != pacote.codigo)
        return invalido("codigo", "Código do pacote inválido.");
    // Notes and files load only when both the request asks for them and the bundle was made with
    // them.
    const bool leva_notas = completo && pacote.com_pastas;
    if (pacote.favoritos.empty() && (!leva_notas || (pacote.notas.empty() && pacote.arquivos.empty())))
        return erro(422, "Esse pacote está vazio.");

    // The bundle becomes a new top-level folder named after it; its own folders become
    // subfolders of that one.
    const std::string base = nome_do_pacote(pacote);
    std::string nome = base;
    // Finds a free top-level name: "y", then "y (2)", then "y (3)", using the same folded
    // comparison as other sibling checks.
    for (int n = 2; irma_com_nome(c, std::nullopt, nome, 0); ++n) nome = base + " (" + std::to_string(n) + ")";
    const auto raiz = e.semear_pasta(c, nome, std::nullopt);
    std::map<std::string, std::uint64_t> subpastas;
    // Items without a folder name, or any item when the new root already sits at the depth limit,
    // go into the root. Each subfolder name is created once, cut to 100 characters, and reused for
    // later items.
    const auto pasta_para = [&](const std::optional<std::string>& sub) -> std::uint64_t {
        if (!sub || sub->empty() || nivel_da_pasta(c, raiz) + 1 > e.max_niveis) return raiz;
        const auto it = subpastas.find(*sub);
        if (it != subpastas.end()) return it->second;
        return subpastas[*sub] = e.semear_pasta(c, cortar(*sub, MAX_NOME_PASTA), raiz);
    };
    std::uint64_t adicionados = 0;
    bool limite_atingido = false;
    for (const auto& f : pacote.favoritos) {
        // The bookmark limit is checked before each bookmark. Loading stops at the limit and flags
        // it, and the bookmarks already added stay.
        if (c.favoritos.size() >= e.limite_favoritos) {
            limite_atingido = true;
            break;
        }
        FavoritoDuplo novo;
        novo.titulo = f.titulo;
        novo.url = f.url;
        novo.pasta = pasta_para(f.pasta);
        e.semear_favorito(c, std::move(novo));
        ++adicionados;
    }
    if (leva_notas) {
        for (const auto& n : pacote.notas) e.semear_nota(c, NotaDuplo{0, n.titulo, n.conteudo, pasta_para(n.pasta), {}});
        // Notes have no limit here. A file that would push usage past the quota is skipped without
        // a report.
        for (const auto& a : pacote.arquivos)
            if (c.usado() + a.bytes.size() <= c.cota) e.semear_arquivo(c, ArquivoDuplo{0, a.nome, a.bytes, pasta_para(a.pasta), a.tipo, {}});
    }
    Json r = Json::object();
    r["pacote"] = pacote.identificador;
    r["adicionados"] = adicionados;
    // no_pacote next to adicionados shows how many bookmarks were left out by the limit.
    r["no_pacote"] = pacote.favoritos.size();
    r["limite_atingido"] = limite_atingido;
    r["pasta_id"] = raiz;
    r["pasta"] = nome;
    return dados(r);
}

// ---------------------------------------------------------------- routing

enum class Recurso {
    // Each value is one route shape; achar_rota maps path segments to it and escopo_de maps it to
    // a scope.
    Openapi,
    Eu,
    Favoritos,
    Favorito,
    Pastas,
    Pasta,
    Arvore,
    Notas,
    Nota,
    PastasNotas,
    PastaNotas,
    Arquivos,
    Arquivo,
    Pacotes,
    Pacote,
    CarregarPacote,
};

struct Rota {
    // The resource, the methods it accepts (which also fill the Allow header on 405) and the
    // path's second segment as raw text.
    Recurso recurso;
    std::vector<std::string_view> metodos;
    std::string parametro;
};

// Matches on the segment count and the first segment. The second segment is kept as text for
// atender_rota to parse, so "favoritos/abc" matches a route and then gets 404.
std::optional<Rota> achar_rota(const std::vector<std::string>& s) {
    const auto um = [&](std::string_view a) { return s.size() == 1 && s[0] == a; };
    const auto dois = [&](std::string_view a) { return s.size() == 2 && s[0] == a; };
    if (um("openapi.json")) return Rota{Recurso::Openapi, {"GET"}, {}};
    if (um("eu")) return Rota{Recurso::Eu, {"GET"}, {}};
    if (um("favoritos")) return Rota{Recurso::Favoritos, {"GET", "POST"}, {}};
    if (dois("favoritos")) return Rota{Recurso::Favorito, {"GET", "PATCH", "DELETE"}, s[1]};
    if (um("pastas")) return Rota{Recurso::Pastas, {"GET", "POST"}, {}};
    if (dois("pastas")) return Rota{Recurso::Pasta, {"GET", "PATCH", "DELETE"}, s[1]};
    if (um("arvore")) return Rota{Recurso::Arvore, {"GET"}, {}};
    if (um("notas")) return Rota{Recurso::Notas, {"GET", "POST"}, {}};
    if (dois("notas")) return Rota{Recurso::Nota, {"GET", "PATCH", "DELETE"}, s[1]};
    if (um("pastas-notas")) return Rota{Recurso::PastasNotas, {"GET", "POST"}, {}};
    if (dois("pastas-notas")) return Rota{Recurso::PastaNotas, {"PATCH", "DELETE"}, s[1]};
    if (um("arquivos-notas")) return Rota{Recurso::Arquivos, {"GET", "POST"}, {}};
    if (dois("arquivos-notas")) return Rota{Recurso::Arquivo, {"GET", "PATCH", "DELETE"}, s[1]};
    if (um("pacotes")) return Rota{Recurso::Pacotes, {"GET", "POST"}, {}};
    if (dois("pacotes")) return Rota{Recurso::Pacote, {"GET", "DELETE"}, s[1]};
    // The only three-segment route: loading a bundle into the account.
    if (s.size() == 3 && s[0] == "pacotes" && s[2] == "carregar") return Rota{Recurso::CarregarPacote, {"POST"}, s[1]};
    return std::nullopt;
}

// The scope each route and method needs ("" for none).
std::string_view escopo_de(Recurso r, std::string_view metodo) {
    // GET reads, DELETE deletes, and any other method (POST, PATCH) writes. Bundles use the write
    // scope for deletion as well.
    const auto por_metodo = [&](std::string_view area_ler, std::string_view area_escrever, std::string_view area_excluir) {
        if (metodo == "GET") return area_ler;
        if (metodo == "DELETE") return area_excluir;
        return area_escrever;
    };
    switch (r) {
        case Recurso::Openapi:
        case Recurso::Eu:
            return "";
        case Recurso::Favoritos:
        case Recurso::Favorito:
        case Recurso::Pastas:
        case Recurso::Pasta:
        case Recurso::Arvore:
            return por_metodo("favoritos:ler", "favoritos:escrever", "favoritos:excluir");
        case Recurso::Notas:
        case Recurso::Nota:
        case Recurso::PastasNotas:
        case Recurso::PastaNotas:
        case Recurso::Arquivos:
        case Recurso::Arquivo:
            return por_metodo("notas:ler", "notas:escrever", "notas:excluir");
        case Recurso::Pacotes:
        case Recurso::Pacote:
        case Recurso::CarregarPacote:
            return por_metodo("pacotes:ler", "pacotes:escrever", "pacotes:escrever");
    }
    return "";
}

// The account comes from the key's handle and is created on first use. A non-numeric parameter
// gives no id, which leads to 404 for item routes. Bodies are read as JSON for POST and PATCH,
// except for file uploads, which are multipart.
Resposta atender_rota(EstadoDuplo& e, const Rota& rota, const std::string& metodo, const ChaveApi& chave, const Pedido& pedido) {
    ContaDuplo& c = e.conta(chave.apelido);
    const auto id = ler_decimal(rota.parametro);
    const bool escreve = metodo == "POST" || metodo == "PATCH";
    Json corpo = Json::object();
    if (escreve && rota.recurso != Recurso::Arquivos) {
        auto lido = ler_corpo(pedido);
        if (!lido) return lido.error();
        corpo = std::move(*lido);
    }
    switch (rota.recurso) {
        case Recurso::Openapi:
            break;
        case Recurso::Eu: {
            Json r = Json::object();
            r["apelido"] = c.apelido;
            r["chave"] = chave.nome;
            r["permissoes"] = chave.permissoes;
            r["expira_em"] = chave.expira_em ? Json(*chave.expira_em) : Json(nullptr);
            return dados(r);
        }
        case Recurso::Favoritos:
            if (metodo == "GET") return listar_favoritos(e, c, pedido.consulta);
            return gravar_favorito(e, c, nullptr, corpo);
        case Recurso::Favorito: {
            // With no numeric id nothing matches, so the lookup falls through to 404.
            auto it = std::find_if(c.favoritos.begin(), c.favoritos.end(), [&](const FavoritoDuplo& f) { return id && f.id == *id; });
            if (it == c.favoritos.end()) return erro(404, "Favorito não encontrado.");
            if (metodo == "GET") return dados(favorito_json(c, *it));
            if (metodo == "PATCH") return gravar_favorito(e, c, &*it, corpo);
            // The deletion answer is built before erase, because the iterator is invalid
            // afterwards.
            Json excluido = favorito_json(c, *it);
            c.favoritos.erase(it);
            return dados(excluido);
        }
        case Recurso::Pastas:
            if (metodo == "GET") return listar_pastas(c);
            return criar_pasta(e, c, corpo);
        case Recurso::Pasta:
            if (!id || !pasta_em(c, *id)) return erro(404, "Pasta não encontrada.");
            if (metodo == "GET") return dados(pasta_json(c, *pasta_em(c, *id)));
            if (metodo == "PATCH") return mudar_pasta(e, c, *id, corpo);
            // Deleting through this route is the bookmark side (pelas_notas false) of the shared
            // folder deletion.
            return excluir_pasta(c, chave, pedido, *id, false);
        case Recurso::Arvore:
            return arvore(e, c, chave);
        case Recurso::Notas:
            if (metodo == "GET") return listar_notas(e, c, pedido.consulta);
            return criar_nota(e, c, corpo);
        case Recurso::Nota: {
            auto it = std::find_if(c.notas.begin(), c.notas.end(), [&](const NotaDuplo& n) { return id && n.id == *id; });
            if (it == c.notas.end()) return erro(404, "Nota não encontrada.");
            if (metodo == "GET") return dados(nota_json(e, c, *it));
            if (metodo == "PATCH") return mudar_nota(e, c, *it, corpo);
            Json excluida = nota_resumo_json(c, *it);
            c.notas.erase(it);
            return dados(excluida);
        }
        case Recurso::PastasNotas:
            if (metodo == "GET") return listar_pastas_notas(c);
            return criar_pasta_notas(e, c, corpo);
        case Recurso::PastaNotas:
            if (!id || !pasta_em(c, *id)) return erro(404, "Pasta não encontrada.");
            if (metodo == "PATCH") return renomear_pasta_notas(c, *id, corpo);
            return excluir_pasta(c, chave, pedido, *id, true);
        case Recurso::Arquivos:
            if (metodo == "GET") return listar_arquivos(c);
            return enviar_arquivo(e, c, pedido);
        case Recurso::Arquivo: {
            auto it = std::find_if(c.arquivos.begin(), c.arquivos.end(), [&](const ArquivoDuplo& a) { return id && a.id == *id; });
            if (it == c.arquivos.end()) return erro(404, "Arquivo não encontrado.");
            if (metodo == "GET") return baixar_arquivo(*it);
            if (metodo == "PATCH") return mover_arquivo(c, *it, corpo);
            Json excluido = arquivo_json(c, *it);
            c.arquivos.erase(it);
            return dados(excluido);
        }
        case Recurso::Pacotes:
            if (metodo == "GET") return listar_pacotes(e, c);
            return criar_pacote(e, c, corpo);
        case Recurso::Pacote: {
            PacoteDuplo* pacote = achar_pacote(e, rota.parametro);
            if (!pacote) return erro(404, "Pacote não encontrado.");
            if (metodo == "GET") return dados(pacote_json(*pacote));
            // Any bundle can be read, but only the account's own non-system bundles can be
            // deleted.
            if (pacote->sistema || dono_do_pacote(*pacote) != c.apelido) return erro(403, "Só dá para excluir pacotes seus.");
            Json r = Json::object();
            r["identificador"] = pacote->identificador;
            r["excluido"] = true;
            std::erase_if(e.pacotes, [&](const PacoteDuplo& p) { return p.identificador == rota.parametro; });
            return dados(r);
        }
        case Recurso::CarregarPacote: {
            // Loading adds bookmarks, so it needs favoritos:escrever on top of the pacotes scope
            // checked in atender_api.
            if (!permite(chave, "favoritos:escrever")) return sem_permissao("favoritos:escrever");
            const PacoteDuplo* pacote = achar_pacote(e, rota.parametro);
            if (!pacote) return erro(404, "Pacote não encontrado.");
            // Loading may add notes and files too; copy the bundle first, since loading does
            // not touch the bundle list.
            const PacoteDuplo copia = *pacote;
            return carregar_pacote(e, c, copia, corpo);
        }
    }
    return erro(404, "Rota não encontrada.");
}

}  // namespace

// The prefix must end the path or be followed by '/', so a path that merely begins with the same
// characters gets 404. Empty segments are dropped, so doubled or trailing slashes change nothing.
// HEAD is routed and scoped as GET.
Resposta atender_api(EstadoDuplo& estado, const Pedido& pedido) {
    std::string_view caminho = pedido.caminho;
    if (!caminho.starts_with(BASE_API) || (caminho.size() > BASE_API.size() && caminho[BASE_API.size()] != '/'))
        return erro(404, "Rota não encontrada.");
    caminho.remove_prefix(BASE_API.size());
    std::vector<std::string> segmentos;
    while (!caminho.empty()) {
        const auto barra = caminho.find('/');
        const auto parte = caminho.substr(0, barra);
        if (!parte.empty()) segmentos.emplace_back(parte);
        caminho = barra == std::string_view::npos ? std::string_view{} : caminho.substr(barra + 1);
    }
    const auto rota = achar_rota(segmentos);
    if (!rota) return erro(404, "Rota não encontrada.");
    const std::string metodo = pedido.metodo == "HEAD" ? "GET" : pedido.metodo;
    // A known route with another method gets 405, with an Allow header listing the route's methods
    // in the order declared.
    if (std::find(rota->metodos.begin(), rota->metodos.end(), metodo) == rota->metodos.end()) {
        Resposta r = erro(405, "Método não permitido.");
        std::string permitidos;
        for (const auto m : rota->metodos) permitidos += (permitidos.empty() ? "" : ", ") + std::string(m);
        r.cabecalhos.emplace_back("Allow", permitidos);
        return r;
    }
    // The OpenAPI document is served before authentication, so it needs no key.
    if (rota->recurso == Recurso::Openapi) return responder_json(200, estado.openapi);

    // Authentication runs after route and method checks, so an unknown route is 404 even without a
    // key. The scope check follows, before any body is read.
    const auto chave = autenticar(estado, pedido);
    if (!chave) return chave.error();
    if (const auto escopo = escopo_de(rota->recurso, metodo); !escopo.empty() && !permite(**chave, escopo))
        return sem_permissao(escopo);
    return atender_rota(estado, *rota, metodo, **chave, pedido);
}

}  // namespace korvane::teste
