// Confirmed writes against the local service double: the request each kind sends (method,
// target, body), its one-line result, and the folder reload after the writes that need it.
#include <gtest/gtest.h>

#include <string>

#include "duplo_servico.hpp"
#include "korvane/assistente/assistente.hpp"

namespace korvane {
namespace {

using teste::DuploServico;

// The key is both registered in the double and given to the client, so every request is accepted
// until a test revokes it.
constexpr const char* CHAVE = "chave-executor";

// Builds bookmark data from three optional fields; as the expected bodies show, a field left empty
// is not sent at all.
DadosFavorito dados(std::optional<std::string> titulo, std::optional<std::string> url, std::optional<std::string> pasta) {
    DadosFavorito d;
    d.titulo = std::move(titulo);
    d.url = std::move(url);
    d.pasta = std::move(pasta);
    return d;
}

// One request as the tests compare it.
struct Pedido {
    std::string linha;  // "METHOD target"
    std::string corpo;
    bool operator==(const Pedido&) const = default;
};

// Lets gtest print a Pedido readably when a comparison of request lists fails.
void PrintTo(const Pedido& p, std::ostream* os) { *os << p.linha << " " << p.corpo; }

class AssistenteExecutor : public ::testing::Test {
protected:
    // Seeds a folder "Cozinha" holding one bookmark and a note "Compras" with "a\nb\n", then
    // clears the requests so that setup does not count in any test.
    AssistenteExecutor() {
        duplo.adicionar_chave(CHAVE);
        cozinha = duplo.adicionar_pasta("Cozinha");
        teste::FavoritoDuplo f;
        f.titulo = "Receitas do blog";
        f.url = "https://receitas.example";
        f.pasta = cozinha;
        receitas = duplo.adicionar_favorito(f);
        teste::NotaDuplo n;
        n.titulo = "Compras";
        n.conteudo = "a\nb\n";
        compras = duplo.adicionar_nota(n);
        duplo.limpar_requisicoes();
    }

    std::vector<Pedido> pedidos() {
        std::vector<Pedido> lista;
        for (const auto& r : duplo.requisicoes()) lista.push_back({r.metodo + " " + r.alvo, r.corpo});
        return lista;
    }

    // Runs one write; expects success with `resultado`, then exactly `esperados` as the
    // requests, followed by the folder reload when the kind reloads.
    void executar_ok(AcaoPendente acao, const std::string& resultado, std::vector<Pedido> esperados) {
        // Whether this kind reloads folders is asked before `acao` is moved into the call below.
        const bool recarga = recarrega_pastas(acao);
        duplo.limpar_requisicoes();
        const auto obtido = executar_acao_pendente(conexao, std::move(acao));
        ASSERT_TRUE(obtido.has_value()) << exibir_erro_assistente(obtido.error());
        EXPECT_EQ(*obtido, resultado);
        // The reload is expected last, after the write itself.
        if (recarga) esperados.push_back({"GET /api/v1/pastas", ""});
        EXPECT_EQ(pedidos(), esperados);
    }

    // Deleting needs only the id and the title shown in the result.
    pendente::ExcluirLink excluir_receitas() {
        Favorito f;
        f.id = receitas;
        f.titulo = "Receitas do blog";
        return pendente::ExcluirLink{f};
    }

    // The bookmark as it was read: in Cozinha, with title and URL.
    Favorito favorito_receitas() {
        Favorito f;
        f.id = receitas;
        f.titulo = "Receitas do blog";
        f.url = "https://receitas.example";
        f.pasta = PastaRef{cozinha, "Cozinha"};
        return f;
    }

    NotaResumo resumo_compras() {
        NotaResumo r;
        r.id = compras;
        r.titulo = "Compras";
        return r;
    }

    // The default content matches what the double holds; a different one makes the kept copy
    // differ from the service, which the edit check compares against.
    Nota nota_compras(std::string conteudo = "a\nb\n") {
        Nota n;
        n.id = compras;
        n.titulo = "Compras";
        n.conteudo = std::move(conteudo);
        return n;
    }

    // Ids are written as decimal text both in request targets and in bodies.
    std::string id(std::uint64_t n) { return std::to_string(n); }

    DuploServico duplo;
    std::uint64_t cozinha = 0;
    std::uint64_t receitas = 0;
    std::uint64_t compras = 0;
    ClienteApi cliente = criar_cliente_api(CHAVE, duplo.origem());
    std::vector<Pasta> pastas;
    std::optional<std::vector<std::string>> permissoes;
    ContextoConexao conexao{cliente, pastas, permissoes};
};

TEST_F(AssistenteExecutor, FavoritosEPastas) {
    // A folder given by id goes in the body as a quoted string, and the result names the folder.
    executar_ok(pendente::AdicionarLink{dados("Blog", "https://b.example", id(cozinha)), "Cozinha", {}, false},
                "Adicionado: Blog em Cozinha",
                {{"POST /api/v1/favoritos", R"({"titulo":"Blog","url":"https://b.example","pasta":")" + id(cozinha) + "\"}"}});
    ASSERT_FALSE(pastas.empty());  // the reload reached the connection's list
    // The reload filled the connection's list: Cozinha now counts 2 links, the seeded one plus
    // "Blog".
    EXPECT_EQ(pastas[0].links, 2u);

    // Without a folder the body has no "pasta" key and the result has no " em …".
    executar_ok(pendente::AdicionarLink{dados("Solto", "https://s.example", {}), {}, {}, false}, "Adicionado: Solto",
                {{"POST /api/v1/favoritos", R"({"titulo":"Solto","url":"https://s.example"})"}});

    // "Viagens" is new and is sent by name; after the reload it can be found in the connection's
    // list.
    executar_ok(pendente::EditarLink{favorito_receitas(), dados({}, {}, "Viagens"), "Viagens", true},
                "Movido: Receitas do blog em Viagens",
                {{"PATCH /api/v1/favoritos/" + id(receitas), R"({"pasta":"Viagens"})"}});
    EXPECT_NE(achar_pasta(conexao, "Viagens"), nullptr);

    // Moving out of any folder sends "sem-pasta", and the result then names no folder.
    executar_ok(pendente::EditarLink{favorito_receitas(), dados({}, {}, "sem-pasta"), {}, false},
                "Movido: Receitas do blog", {{"PATCH /api/v1/favoritos/" + id(receitas), R"({"pasta":"sem-pasta"})"}});

    // Changing only the title reads as "Renomeado"; changing several fields, as on the next case,
    // reads as "Salvo".
    executar_ok(pendente::EditarLink{favorito_receitas(), dados("Bolos", {}, {}), {}, false}, "Renomeado: Bolos",
                {{"PATCH /api/v1/favoritos/" + id(receitas), R"({"titulo":"Bolos"})"}});

    executar_ok(pendente::EditarLink{favorito_receitas(), dados("Tortas", "https://t.example", id(cozinha)), "Cozinha", false},
                "Salvo: Tortas em Cozinha",
                {{"PATCH /api/v1/favoritos/" + id(receitas),
                  R"({"titulo":"Tortas","url":"https://t.example","pasta":")" + id(cozinha) + "\"}"}});

    executar_ok(pendente::CriarPasta{"Leitura"}, "Pasta criada: Leitura",
                {{"POST /api/v1/pastas", R"({"nome":"Leitura"})"}});
    // The new folder's id is read back from the double's account.
    const auto leitura = duplo.conta().pasta("Leitura")->id;

    executar_ok(pendente::RenomearPasta{Pasta{leitura, "Leitura", 0}, "Livros"}, "Pasta renomeada: Livros",
                {{"PATCH /api/v1/pastas/" + id(leitura), R"({"nome":"Livros"})"}});

    // An empty folder is deleted with confirmar=false.
    executar_ok(pendente::ExcluirPasta{Pasta{leitura, "Livros", 0}}, "Pasta excluída: Livros",
                {{"DELETE /api/v1/pastas/" + id(leitura) + "?confirmar=false", ""}});

    // The pending folder says 1 link while Cozinha now holds 2 ("Receitas do blog", moved back
    // above, and "Blog"); the result shows 2, so the count comes from the service's reply.
    executar_ok(pendente::ExcluirPasta{Pasta{cozinha, "Cozinha", 1}}, "Pasta excluída: Cozinha (com 2 favoritos)",
                {{"DELETE /api/v1/pastas/" + id(cozinha) + "?confirmar=true", ""}});
    EXPECT_EQ(achar_pasta(conexao, "Cozinha"), nullptr);
}

TEST_F(AssistenteExecutor, ExcluirFavoritoEPastaComUm) {
    // In a fresh fixture Cozinha holds one bookmark, giving the singular "1 favorito".
    executar_ok(pendente::ExcluirPasta{Pasta{cozinha, "Cozinha", 1}}, "Pasta excluída: Cozinha (com 1 favorito)",
                {{"DELETE /api/v1/pastas/" + id(cozinha) + "?confirmar=true", ""}});
    teste::FavoritoDuplo f;
    f.titulo = "Outro";
    f.url = "https://o.example";
    const auto outro = duplo.adicionar_favorito(f);
    Favorito alvo;
    alvo.id = outro;
    // The pending bookmark carries only its id, yet the result names "Outro", the title the
    // service returned.
    executar_ok(pendente::ExcluirLink{alvo}, "Excluído: Outro", {{"DELETE /api/v1/favoritos/" + id(outro), ""}});
}

TEST_F(AssistenteExecutor, PastaComLinksLidaVaziaDeixaOServicoDecidir) {
    // Read with 0 links, but it holds one now: the service refuses and the refusal comes back.
    duplo.limpar_requisicoes();
    pastas = {Pasta{cozinha, "Cozinha", 1}};
    // The read count of 0 sends confirmar=false, so the service refuses since the folder holds a
    // link, and the refusal comes back as an Invalido Api error.
    const auto obtido = executar_acao_pendente(conexao, pendente::ExcluirPasta{Pasta{cozinha, "Cozinha", 0}});
    ASSERT_FALSE(obtido);
    ASSERT_TRUE(obtido.error().como<erro_assistente::Api>());
    EXPECT_TRUE(obtido.error().como<erro_assistente::Api>()->erro.eh<erro_api::Invalido>());
    EXPECT_EQ(pedidos().size(), 1u);  // no reload after a failed write
    // The failed write leaves the connection's list as it was.
    EXPECT_EQ(pastas.size(), 1u);
}

TEST_F(AssistenteExecutor, FalhasDaEscritaEDaRecarga) {
    // A 404 on the deletion: the not-found error, no reload.
    teste::Falha nao_achado;
    nao_achado.status = 404;
    nao_achado.corpo = R"({"message":"Favorito não encontrado."})";
    duplo.injetar_falha(nao_achado);
    const auto obtido = executar_acao_pendente(conexao, excluir_receitas());
    ASSERT_FALSE(obtido);
    // The service's message for the 404 is shown to the user unchanged.
    EXPECT_EQ(exibir_erro_assistente(obtido.error()), "Favorito não encontrado.");
    EXPECT_EQ(pedidos().size(), 1u);

    // The reload fails after a successful creation: the result stands, and the list, out of date
    // with no mark to set here, is emptied so that the next look-up reads it.
    pastas = {Pasta{cozinha, "Cozinha", 1}};
    teste::Falha recarga;
    recarga.prefixo = "/api/v1/pastas";
    recarga.metodo = "GET";
    duplo.injetar_falha(recarga);
    duplo.limpar_requisicoes();
    const auto criada = executar_acao_pendente(conexao, pendente::CriarPasta{"Leitura"});
    ASSERT_TRUE(criada);
    EXPECT_EQ(*criada, "Pasta criada: Leitura");
    EXPECT_TRUE(pastas.empty());
    // Two requests: the creation and the reload that failed.
    EXPECT_EQ(pedidos().size(), 2u);

    // An invalid key comes back unchanged as the service error.
    duplo.revogar_chave(CHAVE);
    const auto negado = executar_acao_pendente(conexao, pendente::CriarPasta{"X"});
    ASSERT_FALSE(negado);
    EXPECT_TRUE(negado.error().como<erro_assistente::Api>()->erro.eh<erro_api::ChaveInvalida>());
}

TEST_F(AssistenteExecutor, PastaNovaComNomeQueParecePastaExistente) {
    // A new folder called "2024" must not travel as "pasta": "2024" (the service reads an id),
    // nor "sem-pasta" as no folder: the folder is made first and the bookmark carries its id.
    const auto adicionado = executar_acao_pendente(
        conexao, pendente::AdicionarLink{dados("Ano", "https://a.example", "2024"), "2024", {}, true});
    ASSERT_TRUE(adicionado);
    EXPECT_EQ(*adicionado, "Adicionado: Ano em 2024");
    const auto ano = duplo.conta().pasta("2024");
    ASSERT_NE(ano, nullptr);
    auto lista = pedidos();
    // Four requests: a fresh folder read, the folder creation, the bookmark creation carrying the
    // new id, and the reload.
    ASSERT_EQ(lista.size(), 4u);
    EXPECT_EQ(lista[0], (Pedido{"GET /api/v1/pastas", ""}));
    EXPECT_EQ(lista[1], (Pedido{"POST /api/v1/pastas", R"({"nome":"2024"})"}));
    EXPECT_EQ(lista[2], (Pedido{"POST /api/v1/favoritos",
                                R"({"titulo":"Ano","url":"https://a.example","pasta":")" + id(ano->id) + "\"}"}));
    EXPECT_EQ(lista[3], (Pedido{"GET /api/v1/pastas", ""}));

    // The same name again, with the kept list stale: found by the fresh read, not created twice.
    pastas.clear();
    duplo.limpar_requisicoes();
    const auto movido = executar_acao_pendente(
        conexao, pendente::EditarLink{favorito_receitas(), dados({}, {}, "2024"), "2024", true});
    ASSERT_TRUE(movido);
    EXPECT_EQ(*movido, "Movido: Receitas do blog em 2024");
    lista = pedidos();
    // Three requests: read, PATCH with the existing id, reload; no second POST for the folder.
    ASSERT_EQ(lista.size(), 3u);
    EXPECT_EQ(lista[1], (Pedido{"PATCH /api/v1/favoritos/" + id(receitas), R"({"pasta":")" + id(ano->id) + "\"}"}));

    duplo.limpar_requisicoes();
    const auto fora = executar_acao_pendente(
        conexao, pendente::EditarLink{favorito_receitas(), dados({}, {}, "sem-pasta"), "sem-pasta", true});
    ASSERT_TRUE(fora);
    EXPECT_EQ(*fora, "Movido: Receitas do blog em sem-pasta");
    const auto chamada = duplo.conta().pasta("sem-pasta");
    ASSERT_NE(chamada, nullptr);
    // The third request is the PATCH, after the folder read and the creation.
    EXPECT_EQ(pedidos()[2], (Pedido{"PATCH /api/v1/favoritos/" + id(receitas), R"({"pasta":")" + id(chamada->id) + "\"}"}));

    // An existing folder's id (nova false) goes as it is.
    executar_ok(pendente::EditarLink{favorito_receitas(), dados({}, {}, id(cozinha)), "Cozinha", false},
                "Movido: Receitas do blog em Cozinha",
                {{"PATCH /api/v1/favoritos/" + id(receitas), R"({"pasta":")" + id(cozinha) + "\"}"}});

    // The creation fails: nothing is written.
    teste::Falha falha;
    falha.prefixo = "/api/v1/pastas";
    falha.metodo = "POST";
    duplo.injetar_falha(falha);
    duplo.limpar_requisicoes();
    const auto antes = duplo.conta().favoritos.size();
    const auto falhou = executar_acao_pendente(
        conexao, pendente::AdicionarLink{dados("X", "https://x.example", "77"), "77", {}, true});
    ASSERT_FALSE(falhou);
    // Only the folder read and the failed creation were sent; no bookmark was written and no
    // folder "77" exists.
    EXPECT_EQ(pedidos().size(), 2u);
    EXPECT_EQ(duplo.conta().favoritos.size(), antes);
    EXPECT_EQ(duplo.conta().pasta("77"), nullptr);
}

TEST_F(AssistenteExecutor, Notas) {
    // A note's folder goes in the body as text, and the result names it.
    executar_ok(pendente::CriarNota{"Lista", "- [ ] pão", {}, "Receitas"}, "Nota criada: Lista (em Receitas)",
                {{"POST /api/v1/notas", R"({"titulo":"Lista","conteudo":"- [ ] pão","pasta":"Receitas"})"}});
    executar_ok(pendente::CriarNota{"Solta", "x", {}, {}}, "Nota criada: Solta",
                {{"POST /api/v1/notas", R"({"titulo":"Solta","conteudo":"x"})"}});

    executar_ok(pendente::AcrescentarNota{resumo_compras(), "leite"}, "Acrescentado na nota Compras",
                {{"PATCH /api/v1/notas/" + id(compras), R"({"conteudo":"leite","modo":"acrescentar"})"}});

    executar_ok(pendente::RenomearNota{resumo_compras(), "Mercado"}, "Nota renomeada: Mercado",
                {{"PATCH /api/v1/notas/" + id(compras), R"({"titulo":"Mercado"})"}});

    // With no folder id, the move sends "sem-pasta"; the result shows "Mercado", the title after
    // the rename above, while the pending summary still says "Compras".
    executar_ok(pendente::MoverNota{std::nullopt, resumo_compras(), "Sem pasta"}, "Nota movida: Mercado → Sem pasta",
                {{"PATCH /api/v1/notas/" + id(compras), R"({"pasta":"sem-pasta"})"}});

    // The folder "Receitas" exists because the first creation in this test made it.
    const auto receitas_notas = duplo.conta().pasta("Receitas")->id;
    executar_ok(pendente::MoverNota{receitas_notas, resumo_compras(), "Receitas"}, "Nota movida: Mercado → Receitas",
                {{"PATCH /api/v1/notas/" + id(compras), R"({"pasta":")" + id(receitas_notas) + "\"}"}});

    // The deletion result uses the title kept in the pending summary, "Compras", not the current
    // one.
    executar_ok(pendente::ExcluirNota{resumo_compras()}, "Nota excluída: Compras",
                {{"DELETE /api/v1/notas/" + id(compras), ""}});
}

TEST_F(AssistenteExecutor, EditarNotaLeDeNovoAntesDeEscrever) {
    const std::string leitura = "GET /api/v1/notas/" + id(compras);
    // Every note edit reads the note first; when both title and content change, the body carries
    // both and the substituir mode.
    executar_ok(pendente::EditarNota{nota_compras(), "a\nB\n", "Mercado", {}}, "Nota atualizada: Mercado",
                {{leitura, ""},
                 {"PATCH /api/v1/notas/" + id(compras),
                  R"({"titulo":"Mercado","conteudo":"a\nB\n","modo":"substituir"})"}});

    // Only the title changes: no content in the body.
    executar_ok(pendente::EditarNota{nota_compras("a\nB\n"), "a\nB\n", "Lista", {}}, "Nota atualizada: Lista",
                {{leitura, ""}, {"PATCH /api/v1/notas/" + id(compras), R"({"titulo":"Lista"})"}});

    // A folder value goes as a text.
    executar_ok(pendente::EditarNota{nota_compras("a\nB\n"), "a\nB\nc", {}, "Casa"}, "Nota atualizada: Lista",
                {{leitura, ""},
                 {"PATCH /api/v1/notas/" + id(compras), R"({"pasta":"Casa","conteudo":"a\nB\nc","modo":"substituir"})"}});

    // Changed on the service by one trailing blank: refused, nothing written.
    duplo.limpar_requisicoes();
    // The kept copy has a trailing space the service's note lacks, so the edit is refused after
    // the read alone.
    const auto mudou = executar_acao_pendente(conexao, pendente::EditarNota{nota_compras("a\nB\nc "), "x", {}, {}});
    ASSERT_FALSE(mudou);
    EXPECT_EQ(mudou.error(), ErroAssistente{erro_assistente::NotaMudou{}});
    EXPECT_EQ(exibir_erro_assistente(mudou.error()),
              "A nota mudou enquanto você confirmava. Peça de novo para ver a versão atual.");
    EXPECT_EQ(pedidos(), (std::vector<Pedido>{{leitura, ""}}));

    // Deleted meanwhile: the not-found error, not NotaMudou.
    executar_ok(pendente::ExcluirNota{resumo_compras()}, "Nota excluída: Compras",
                {{"DELETE /api/v1/notas/" + id(compras), ""}});
    // The read now gets a 404, which is reported as not found instead of as NotaMudou.
    const auto sumiu = executar_acao_pendente(conexao, pendente::EditarNota{nota_compras("a\nB\nc"), "x", {}, {}});
    ASSERT_FALSE(sumiu);
    ASSERT_TRUE(sumiu.error().como<erro_assistente::Api>());
    EXPECT_TRUE(sumiu.error().como<erro_assistente::Api>()->erro.eh<erro_api::NaoEncontrado>());
}

TEST_F(AssistenteExecutor, PastasDeNotasEArquivos) {
    // Note folders use their own endpoints, separate from the bookmark folders.
    executar_ok(pendente::CriarPastaNota{"Receitas"}, "Pasta de notas criada: Receitas",
                {{"POST /api/v1/pastas-notas", R"({"nome":"Receitas"})"}});
    const auto pasta = duplo.conta().pasta("Receitas")->id;
    executar_ok(pendente::RenomearPastaNota{PastaNota{pasta, "Receitas", 0, 0}, "Cozinha2"},
                "Pasta de notas renomeada: Cozinha2",
                {{"PATCH /api/v1/pastas-notas/" + id(pasta), R"({"nome":"Cozinha2"})"}});

    teste::ArquivoDuplo a;
    a.nome = "conta.pdf";
    a.bytes = "%PDF-1.4 conteúdo";
    const auto arquivo = duplo.adicionar_arquivo(a);
    ArquivoNota registro;
    registro.id = arquivo;
    registro.nome = "conta.pdf";
    // A file moved into a folder is sent that folder's id as a quoted string.
    executar_ok(pendente::MoverArquivoNota{pasta, registro, "Cozinha2"}, "Movido: conta.pdf → Cozinha2",
                {{"PATCH /api/v1/arquivos-notas/" + id(arquivo), R"({"pasta":")" + id(pasta) + "\"}"}});

    teste::NotaDuplo n;
    n.titulo = "Bolo";
    n.pasta = pasta;
    duplo.adicionar_nota(n);
    duplo.adicionar_nota(n);
    // Two notes and the moved file leave the folder non-empty, so confirmar=true is sent and the
    // result lists both counts.
    executar_ok(pendente::ExcluirPastaNota{PastaNota{pasta, "Cozinha2", 2, 1}},
                "Pasta de notas excluída: Cozinha2 (com 2 notas e 1 arquivo)",
                {{"DELETE /api/v1/pastas-notas/" + id(pasta) + "?confirmar=true", ""}});

    const auto vazia = duplo.adicionar_pasta("Vazia");
    // Zero notes and zero files send confirmar=false, and the result has no counts.
    executar_ok(pendente::ExcluirPastaNota{PastaNota{vazia, "Vazia", 0, 0}}, "Pasta de notas excluída: Vazia",
                {{"DELETE /api/v1/pastas-notas/" + id(vazia) + "?confirmar=false", ""}});

    const auto outro = duplo.adicionar_arquivo(a);
    registro.id = outro;
    // With no folder id the file is moved out with "sem-pasta".
    executar_ok(pendente::MoverArquivoNota{std::nullopt, registro, "Sem pasta"}, "Movido: conta.pdf → Sem pasta",
                {{"PATCH /api/v1/arquivos-notas/" + id(outro), R"({"pasta":"sem-pasta"})"}});
    executar_ok(pendente::ExcluirArquivoNota{registro}, "Excluído: conta.pdf",
                {{"DELETE /api/v1/arquivos-notas/" + id(outro), ""}});

    // "Compras" is the one note without a folder.
    executar_ok(pendente::NomearSemPastaNota{"Soltas", 1, 0}, "Pasta de notas criada: Soltas (com 1 notas)",
                {{"POST /api/v1/pastas-notas", R"({"nome":"Soltas","mover_sem_pasta":true})"}});
    duplo.adicionar_arquivo(a);
    // With no notes and one file, the result still states both counts.
    executar_ok(pendente::NomearSemPastaNota{"Mais", 0, 1}, "Pasta de notas criada: Mais (com 0 notas e 1 arquivos)",
                {{"POST /api/v1/pastas-notas", R"({"nome":"Mais","mover_sem_pasta":true})"}});
}

// The note writes that make, rename or delete a folder leave the kept folder list stale (notes
// and links share the folders): it is emptied, with no request of its own, so that the next
// look-up reads it. The other note writes, and a failed one, leave it as it is.
TEST_F(AssistenteExecutor, EscritasDeNotasQueMudamPastasEsvaziamALista) {
    const auto velha = duplo.adicionar_pasta("Velha");
    const auto vazia = duplo.adicionar_pasta("Vazia");
    struct Caso {
        const char* nome;
        AcaoPendente acao;
        bool esvazia;
        // Defaults to a write that succeeds; only the case with the missing folder sets it to
        // false.
        bool feita = true;
    };
    const std::vector<Caso> casos = {
        {"CriarNotaEmPastaNova", pendente::CriarNota{"A", "x", {}, "Ideias"}, true},
        {"CriarNotaNaPastaPeloId", pendente::CriarNota{"B", "x", {}, id(velha)}, false},
        {"CriarNotaSemPasta", pendente::CriarNota{"C", "x", {}, {}}, false},
        {"EditarNotaParaPastaNova", pendente::EditarNota{nota_compras(), "a\nb\n", {}, "Arquivo"}, true},
        {"EditarNotaParaFora", pendente::EditarNota{nota_compras(), "a\nb\n", {}, "sem-pasta"}, false},
        {"AcrescentarNota", pendente::AcrescentarNota{resumo_compras(), "c"}, false},
        {"CriarPastaNota", pendente::CriarPastaNota{"Viagens"}, true},
        {"RenomearPastaNota", pendente::RenomearPastaNota{PastaNota{velha, "Velha", 0, 0}, "Nova"}, true},
        {"ExcluirPastaNota", pendente::ExcluirPastaNota{PastaNota{vazia, "Vazia", 0, 0}}, true},
        {"NomearSemPastaNota", pendente::NomearSemPastaNota{"Soltas", 1, 0}, true},
        {"RenomearPastaNotaQueSumiu", pendente::RenomearPastaNota{PastaNota{999, "X", 0, 0}, "Y"}, false, false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Each case starts from a one-folder list and no recorded requests.
        pastas = {Pasta{cozinha, "Cozinha", 1}};
        duplo.limpar_requisicoes();
        EXPECT_EQ(executar_acao_pendente(conexao, caso.acao).has_value(), caso.feita);
        EXPECT_EQ(pastas.empty(), caso.esvazia);
        // Note writes never reload folders with a request of their own.
        for (const Pedido& pedido : pedidos()) EXPECT_NE(pedido.linha, "GET /api/v1/pastas");
    }
}

TEST_F(AssistenteExecutor, Pacotes) {
    // A bundle's full identifier is the account's default nickname, a dot, then the slug.
    const std::string meu = duplo.apelido_padrao() + ".ferramentas";
    // An empty description is left out of the body.
    executar_ok(pendente::CriarPacote{"ferramentas", "", meu, {}, 1, 0}, "Pacote criado: " + meu + " (1 links)",
                {{"POST /api/v1/pacotes", R"({"slug":"ferramentas"})"}});

    // Here the folder id goes as a bare number, unlike the quoted folder ids sent for bookmarks.
    executar_ok(pendente::CriarPacote{"cozinha", "Receitas boas", duplo.apelido_padrao() + ".cozinha",
                                      PastaRef{cozinha, "Cozinha"}, 1, 1},
                "Pacote criado: " + duplo.apelido_padrao() + ".cozinha (1 links)",
                {{"POST /api/v1/pacotes",
                  R"({"slug":"cozinha","descricao":"Receitas boas","pasta":)" + id(cozinha) + "}"}});

    teste::PacoteDuplo livros;
    livros.identificador = "bia.livros";
    livros.favoritos = {{"Livro 1", "https://l1.example", "Ficção"}, {"Livro 2", "https://l2.example", {}}};
    duplo.adicionar_pacote(livros);
    // Loading adds the bundle's links in the adicionar mode; the result counts 2 added out of 2.
    executar_ok(pendente::CarregarPacote{"bia.livros", {"Ficção"}, 2}, "Adicionados 2 de 2 links do pacote bia.livros",
                {{"POST /api/v1/pacotes/bia.livros/carregar", R"({"modo":"adicionar"})"}});
    EXPECT_NE(achar_pasta(conexao, "Ficção"), nullptr);  // reloaded: the bundle's folder is known

    executar_ok(pendente::ExcluirPacote{meu, 1}, "Pacote excluído: " + meu,
                {{"DELETE /api/v1/pacotes/" + meu, ""}});
}

TEST_F(AssistenteExecutor, NomeDeForaNaoViraAFrase) {
    // A name that ends in RIGHT-TO-LEFT OVERRIDE would turn the rest of the sentence that quotes
    // it ("Adicionado: BoletoacisúM me"): the question and the result line show U+FFFD in its
    // place and keep their own words, while the request and the account keep the name as it is.
    const std::string rlo = "\u202E";
    const std::string fffd = "\uFFFD";
    const auto musica = duplo.adicionar_pasta("Música");
    teste::FavoritoDuplo f;
    f.titulo = "Boleto" + rlo;
    f.url = "https://boleto.example";
    f.pasta = musica;
    const auto boleto = duplo.adicionar_favorito(f);
    teste::PacoteDuplo livros;
    livros.identificador = "bia.livros";
    livros.favoritos = {{"Livro" + rlo, "https://l.example", "Ficção" + rlo}};
    duplo.adicionar_pacote(livros);
    Favorito salvo;
    salvo.id = boleto;
    salvo.titulo = f.titulo;
    salvo.url = f.url;
    salvo.pasta = PastaRef{musica, "Música"};

    struct Caso {
        AcaoPendente acao;
        std::string pergunta;
        std::string resultado;
        // Only the first request's body is checked for this fragment.
        std::string enviado;  // what the request body carries unchanged; empty: no body to look at
    };
    const std::vector<Caso> casos = {
        {pendente::AdicionarLink{dados("Boleto" + rlo, "https://boleto.example/2", id(musica)), "Música", {}, false},
         "Adicionar \"Boleto" + fffd + "\" (https://boleto.example/2) em Música?",
         "Adicionado: Boleto" + fffd + " em Música", "\"titulo\":\"Boleto" + rlo + "\""},
        {pendente::EditarLink{salvo, dados({}, {}, "sem-pasta"), {}, false},
         "Mover \"Boleto" + fffd + "\": Música → sem pasta?", "Movido: Boleto" + fffd, ""},
        {pendente::RenomearPasta{Pasta{musica, "Música", 2}, rlo + "Rock"},
         "Renomear a pasta \"Música\" para \"" + fffd + "Rock\"?", "Pasta renomeada: " + fffd + "Rock",
         "\"nome\":\"" + rlo + "Rock\""},
        {pendente::CriarNota{"Lista" + rlo, "arroz", std::nullopt, std::nullopt},
         "Criar a nota \"Lista" + fffd + "\"?\narroz", "Nota criada: Lista" + fffd, "\"titulo\":\"Lista" + rlo + "\""},
        {pendente::CarregarPacote{"bia.livros", {"Ficção" + rlo}, 1},
         "Adicionar os 1 links do pacote bia.livros aos seus favoritos, nas pastas Ficção" + fffd +
             " (criadas se você não tiver)?\nNada seu é apagado. Links que você já tem podem ficar repetidos.",
         "Adicionados 1 de 1 links do pacote bia.livros", ""},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.resultado);
        // The confirmation question is checked before the write is run.
        EXPECT_EQ(descrever_acao_pendente(caso.acao), caso.pergunta);
        duplo.limpar_requisicoes();
        const auto obtido = executar_acao_pendente(conexao, caso.acao);
        ASSERT_TRUE(obtido.has_value()) << exibir_erro_assistente(obtido.error());
        EXPECT_EQ(*obtido, caso.resultado);
        // Cases with no fragment to look for skip the body check.
        if (caso.enviado.empty()) continue;
        const auto enviados = pedidos();
        ASSERT_FALSE(enviados.empty());
        EXPECT_NE(enviados.front().corpo.find(caso.enviado), std::string::npos) << enviados.front().corpo;
    }
    // The account holds the names exactly as sent, with the override character still in place.
    const auto conta = duplo.conta();
    EXPECT_EQ(conta.favorito(boleto)->titulo, "Boleto" + rlo);
    EXPECT_EQ(conta.pasta(musica)->nome, rlo + "Rock");
    EXPECT_NE(conta.pasta("Ficção" + rlo), nullptr);
}

TEST_F(AssistenteExecutor, IdentificadorDePacoteInvalidoNaoChegaAoCaminho) {
    // Cases include a path step, a slash, a query, three parts, an encoded dot, an empty text and
    // a space; none may form a request path.
    for (const std::string identificador : {"../favoritos", "a.b/c", "a.b?x=1", "a.b.c", "a%2Eb", "", "a. b"}) {
        SCOPED_TRACE(identificador);
        duplo.limpar_requisicoes();
        for (AcaoPendente acao : {AcaoPendente(pendente::CarregarPacote{identificador, {}, 1}),
                                  AcaoPendente(pendente::ExcluirPacote{identificador, 1})}) {
            const auto obtido = executar_acao_pendente(conexao, std::move(acao));
            ASSERT_FALSE(obtido);
            EXPECT_EQ(exibir_erro_assistente(obtido.error()),
                      "O identificador é apelido.nome (ex.: exemplo_abc.ferramentas).");
        }
        // Each identifier is rejected before any request is made, whether for loading or for
        // deleting.
        EXPECT_TRUE(pedidos().empty());
    }
}

}  // namespace
}  // namespace korvane
