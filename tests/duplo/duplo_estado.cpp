/*
 * Implements the account lookups, request-header lookup, seeding and folder-tree helpers that the
 * service double's routes and seed reader call on EstadoDuplo. Lookups scan the account's vectors
 * linearly and return Achado values or pointers into those vectors. Seeding takes ids from the
 * state's counters, which are shared by every account, and keeps each counter above every id it
 * has handed out. It also fills in missing timestamps and file types. The tree helpers follow
 * parent links, bounded by the folder count, so that depth and nesting can be checked before a
 * folder is created or moved.
 */
#include <algorithm>
#include <stdexcept>

#include "duplo_interno.hpp"
#include "duplo_texto.hpp"

namespace korvane::teste {

namespace {

// Finds an item by id with a linear scan. If ids repeat, the first match in vector order wins; a
// miss gives an empty Achado.
template <class T>
Achado<T> por_id(const std::vector<T>& itens, std::uint64_t id) {
    const auto it = std::find_if(itens.begin(), itens.end(), [id](const T& i) { return i.id == id; });
    return it == itens.end() ? Achado<T>() : Achado<T>(*it);
}

template <class T>
bool tem_id(const std::vector<T>& itens, std::uint64_t id) {
    return std::any_of(itens.begin(), itens.end(), [id](const T& i) { return i.id == id; });
}

// An absent folder (nullopt) is always accepted. Only a given id that no folder of this account
// has throws, and the message names the id and the account's handle.
void exigir_pasta(const ContaDuplo& conta, std::optional<std::uint64_t> pasta) {
    if (pasta && !tem_id(conta.pastas, *pasta))
        throw std::invalid_argument("a pasta " + std::to_string(*pasta) + " não existe na conta " + conta.apelido);
}

}  // namespace

// Sums the byte sizes of every file in the account. Folders, notes and bookmarks add nothing to
// the figure compared against the quota.
std::uint64_t ContaDuplo::usado() const {
    std::uint64_t total = 0;
    for (const auto& a : arquivos) total += a.bytes.size();
    return total;
}

Achado<PastaDuplo> ContaDuplo::pasta(std::uint64_t id) const { return por_id(pastas, id); }

// Matches the name exactly and case-sensitively. When two folders share a name, the first one in
// vector order is returned.
Achado<PastaDuplo> ContaDuplo::pasta(std::string_view nome) const {
    const auto it = std::find_if(pastas.begin(), pastas.end(), [&](const PastaDuplo& p) { return p.nome == nome; });
    return it == pastas.end() ? Achado<PastaDuplo>() : Achado<PastaDuplo>(*it);
}

Achado<FavoritoDuplo> ContaDuplo::favorito(std::uint64_t id) const { return por_id(favoritos, id); }
Achado<NotaDuplo> ContaDuplo::nota(std::uint64_t id) const { return por_id(notas, id); }
Achado<ArquivoDuplo> ContaDuplo::arquivo(std::uint64_t id) const { return por_id(arquivos, id); }

// Compares header names ignoring ASCII case only, so "content-type" finds "Content-Type". The
// value of the first matching header is returned and later duplicates are ignored.
std::optional<std::string> RequisicaoRecebida::cabecalho(std::string_view nome) const {
    const auto igual = [&](const std::string& outro) {
        return outro.size() == nome.size() &&
               std::equal(outro.begin(), outro.end(), nome.begin(), [](char a, char b) {
                   const auto baixa = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
                   return baixa(a) == baixa(b);
               });
    };
    for (const auto& [n, v] : cabecalhos)
        if (igual(n)) return v;
    return std::nullopt;
}

ContaDuplo& EstadoDuplo::conta(std::string_view apelido) {
    // An empty handle stands for the default account.
    if (apelido.empty()) apelido = apelido_padrao;
    auto it = contas.find(apelido);
    // On first use, a missing account is created with the default quota; the map key and the
    // stored handle are the same text.
    if (it == contas.end()) {
        ContaDuplo nova;
        nova.apelido = std::string(apelido);
        nova.cota = COTA_PADRAO;
        it = contas.emplace(std::string(apelido), std::move(nova)).first;
    }
    return it->second;
}

// Folder ids come straight from proxima_pasta, so they are unique across all accounts. The parent
// must already exist in this same account.
std::uint64_t EstadoDuplo::semear_pasta(ContaDuplo& c, std::string nome, std::optional<std::uint64_t> pai) {
    exigir_pasta(c, pai);
    const std::uint64_t id = proxima_pasta++;
    c.pastas.push_back(PastaDuplo{id, std::move(nome), pai});
    return id;
}

std::uint64_t EstadoDuplo::semear_favorito(ContaDuplo& c, FavoritoDuplo f) {
    exigir_pasta(c, f.pasta);
    // A zero id, or one already used in this account, takes the next counter value; any other id
    // is kept as given. Either way the counter moves past it: seeding id 7 while the counter is 3
    // sets the counter to 8, so later bookmarks never reuse 7.
    if (f.id == 0 || tem_id(c.favoritos, f.id)) f.id = proximo_favorito;
    proximo_favorito = std::max(proximo_favorito, f.id + 1);
    if (f.criado_em.empty()) f.criado_em = agora_texto();
    // A bookmark that has never been updated carries its creation time as its update time.
    if (f.atualizado_em.empty()) f.atualizado_em = f.criado_em;
    c.favoritos.push_back(std::move(f));
    return c.favoritos.back().id;
}

std::uint64_t EstadoDuplo::semear_nota(ContaDuplo& c, NotaDuplo n) {
    exigir_pasta(c, n.pasta);
    if (n.id == 0 || tem_id(c.notas, n.id)) n.id = proxima_nota;
    proxima_nota = std::max(proxima_nota, n.id + 1);
    if (n.atualizada_em.empty()) n.atualizada_em = agora_texto();
    c.notas.push_back(std::move(n));
    return c.notas.back().id;
}

std::uint64_t EstadoDuplo::semear_arquivo(ContaDuplo& c, ArquivoDuplo a) {
    exigir_pasta(c, a.pasta);
    if (a.id == 0 || tem_id(c.arquivos, a.id)) a.id = proximo_arquivo;
    proximo_arquivo = std::max(proximo_arquivo, a.id + 1);
    // With no type given, the type is sniffed from the bytes. When detection finds nothing, it
    // falls back to application/octet-stream.
    if (a.tipo.empty()) a.tipo = detectar_tipo(a.bytes).value_or("application/octet-stream");
    if (a.criado_em.empty()) a.criado_em = agora_texto();
    c.arquivos.push_back(std::move(a));
    return c.arquivos.back().id;
}

// Mutable lookup by id, returning a pointer into conta.pastas. The pointer is nullptr when absent
// and becomes invalid once that vector changes.
PastaDuplo* achar_pasta(ContaDuplo& conta, std::uint64_t id) {
    const auto it = std::find_if(conta.pastas.begin(), conta.pastas.end(), [id](const PastaDuplo& p) { return p.id == id; });
    return it == conta.pastas.end() ? nullptr : &*it;
}

const PastaDuplo* pasta_em(const ContaDuplo& conta, std::uint64_t id) {
    const auto it = std::find_if(conta.pastas.begin(), conta.pastas.end(), [id](const PastaDuplo& p) { return p.id == id; });
    return it == conta.pastas.end() ? nullptr : &*it;
}

// Counts folders from id up to the top, inclusive: a top-level folder is 1 and its child is 2. An
// unknown id gives 0.
std::uint32_t nivel_da_pasta(const ContaDuplo& conta, std::uint64_t id) {
    std::uint32_t nivel = 0;
    const PastaDuplo* p = pasta_em(conta, id);
    // The bound guards against a cycle that seeding might have made.
    while (p && nivel <= conta.pastas.size()) {
        ++nivel;
        p = p->pai ? pasta_em(conta, *p->pai) : nullptr;
    }
    return nivel;
}

// Returns the deepest level in the subtree relative to id, plus one. With id at level 2 and a
// grandchild at level 4, the result is 4 - 2 + 1 = 3; a leaf gives 1.
std::uint32_t altura_da_pasta(const ContaDuplo& conta, std::uint64_t id) {
    std::uint32_t altura = 0;
    const std::uint32_t base = nivel_da_pasta(conta, id);
    for (const auto sub : subarvore(conta, id)) altura = std::max(altura, nivel_da_pasta(conta, sub) - base + 1);
    return altura;
}

// Collects id and then all its descendants breadth first, scanning every folder for each id
// already collected. The find check keeps duplicates out, and the size bound stops growth past the
// folder count. The id itself is always first, even when no folder has it.
std::vector<std::uint64_t> subarvore(const ContaDuplo& conta, std::uint64_t id) {
    std::vector<std::uint64_t> ids{id};
    for (std::size_t i = 0; i < ids.size() && ids.size() <= conta.pastas.size(); ++i)
        for (const auto& p : conta.pastas)
            if (p.pai == ids[i] && std::find(ids.begin(), ids.end(), p.id) == ids.end()) ids.push_back(p.id);
    return ids;
}

// Dumps compactly (indent -1) without escaping non-ASCII. Invalid UTF-8 is replaced instead of
// making the dump throw.
std::string escrever(const Json& valor) { return valor.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace korvane::teste
