// Confirmation questions and flags of every kind of pending write.
#include <gtest/gtest.h>

#include <string>

#include "korvane/assistente/pendente.hpp"

namespace korvane {
namespace {

// Builds a bookmark with the fixed id 5, which no expected question shows, so only title, address
// and folder matter. Leaving pasta empty is what makes the move cases read "sem pasta" on the left
// of the arrow.
Favorito favorito(std::string titulo, std::string url, std::optional<PastaRef> pasta = {}) {
    Favorito f;
    f.id = 5;
    f.titulo = std::move(titulo);
    f.url = std::move(url);
    f.pasta = std::move(pasta);
    return f;
}

// Note summary with the fixed id 9. trecho defaults to empty, and the ExcluirNota cases show that
// an empty trecho drops the quoted excerpt line from the question.
NotaResumo resumo(std::string titulo, std::string trecho = {}) {
    NotaResumo r;
    r.id = 9;
    r.titulo = std::move(titulo);
    r.trecho = std::move(trecho);
    return r;
}

// File with the fixed id 3. Only its name reaches the move and delete questions.
ArquivoNota arquivo(std::string nome) {
    ArquivoNota a;
    a.id = 3;
    a.nome = std::move(nome);
    return a;
}

// Each field may be absent. The questions never print the raw pasta value ("4", "7", "sem-pasta"
// or a new name); they use the folder name carried beside it in the action, so a case can pair "4"
// with "Dev". With titulo and url both absent, AdicionarLink still quotes them, giving Adicionar
// "" () sem pasta?.
DadosFavorito dados(std::optional<std::string> titulo, std::optional<std::string> url, std::optional<std::string> pasta) {
    DadosFavorito d;
    d.titulo = std::move(titulo);
    d.url = std::move(url);
    d.pasta = std::move(pasta);
    return d;
}

// One expected outcome per pending action: the question text, three flags and the optional label
// of the yes button. In the cases below, sim is set only for creating and loading a package, and
// forte is set only together with perigo.
struct CasoPergunta {
    const char* nome;
    AcaoPendente acao;
    std::string pergunta;
    bool perigo;
    bool forte;
    bool aviso;
    std::optional<std::string> sim;
};

// Gives at least one case for every alternative of AcaoPendente, which the first test checks
// through index(). Kinds whose wording depends on counts or optional parts get one case per
// wording. The note compras holds the lines a and b, so the EditarNota cases show a line diff
// against it: b becoming B gives "− b" then "+ B", and an added c gives only "+ c".
std::vector<CasoPergunta> casos() {
    Nota compras;
    compras.id = 1;
    compras.titulo = "Compras";
    compras.conteudo = "a\nb\n";
    return {
        {"adicionar sem pasta", pendente::AdicionarLink{dados("Blog", "https://b.example", {}), {}, {}, false},
         "Adicionar \"Blog\" (https://b.example) sem pasta?", false, false, false, {}},
        {"adicionar em pasta nova com aviso",
         pendente::AdicionarLink{dados("Blog", "https://b.example", "Leitura"), "Leitura", "Você já salvou esse link.",
                                 true},
         "Adicionar \"Blog\" (https://b.example) em Leitura (pasta nova)?\nVocê já salvou esse link.", false, false,
         true, {}},
        {"adicionar em pasta existente", pendente::AdicionarLink{dados("Blog", "https://b.example", "4"), "Dev", {}, false},
         "Adicionar \"Blog\" (https://b.example) em Dev?", false, false, false, {}},
        {"adicionar sem título nem endereço", pendente::AdicionarLink{DadosFavorito{}, {}, {}, false},
         "Adicionar \"\" () sem pasta?", false, false, false, {}},
        {"editar só título", pendente::EditarLink{favorito("Velho", "https://x.example"), dados("Novo", {}, {}), {}, false},
         "Renomear \"Velho\" para \"Novo\"?", false, false, false, {}},
        {"editar título e pasta nova",
         pendente::EditarLink{favorito("Velho", "https://x.example", PastaRef{2, "Trabalho"}), dados("Novo", {}, "Casa"),
                              "Casa", true},
         "Alterar \"Velho\": título → \"Novo\", pasta: Trabalho → Casa (pasta nova)?", false, false, false, {}},
        {"mover para fora de pasta",
         pendente::EditarLink{favorito("X", "https://x.example", PastaRef{2, "Trabalho"}), dados({}, {}, "sem-pasta"), {},
                              false},
         "Mover \"X\": Trabalho → sem pasta?", false, false, false, {}},
        {"mover para pasta existente",
         pendente::EditarLink{favorito("X", "https://x.example"), dados({}, {}, "7"), "Leitura", false},
         "Mover \"X\": sem pasta → Leitura?", false, false, false, {}},
        {"editar endereço", pendente::EditarLink{favorito("X", "https://x.example"), dados({}, "https://y.example", {}), {}, false},
         "Alterar \"X\": endereço → https://y.example?", false, false, false, {}},
        {"editar endereço e pasta",
         pendente::EditarLink{favorito("X", "https://x.example"), dados({}, "https://y.example", "7"), "Leitura", false},
         "Alterar \"X\": endereço → https://y.example, pasta: sem pasta → Leitura?", false, false, false, {}},
        {"criar pasta", pendente::CriarPasta{"Dev "}, "Criar a pasta \"Dev \"?", false, false, false, {}},
        {"renomear pasta", pendente::RenomearPasta{Pasta{4, "Dev", 3}, "Código"},
         "Renomear a pasta \"Dev\" para \"Código\"?", false, false, false, {}},
        {"excluir link em pasta",
         pendente::ExcluirLink{favorito("Receitas", "https://www.Receitas.example/bolo", PastaRef{2, "Cozinha"})},
         "Excluir \"Receitas\" (receitas.example) em Cozinha?\nNão dá para desfazer.", true, false, false, {}},
        {"excluir link de endereço que não se lê", pendente::ExcluirLink{favorito("Estranho", "http://[::1")},
         "Excluir \"Estranho\" (http://[::1)?\nNão dá para desfazer.", true, false, false, {}},
        {"excluir pasta vazia", pendente::ExcluirPasta{Pasta{4, "Dev", 0}}, "Excluir a pasta \"Dev\" (vazia)?", true, false,
         false, {}},
        {"excluir pasta com um", pendente::ExcluirPasta{Pasta{4, "Dev", 1}},
         "Excluir a pasta \"Dev\" e o 1 favorito dentro dela?\nNão dá para desfazer.", true, false, false, {}},
        {"excluir pasta com três", pendente::ExcluirPasta{Pasta{4, "Dev", 3}},
         "Excluir a pasta \"Dev\" e os 3 favoritos dentro dela?\nNão dá para desfazer.", true, false, false, {}},
        {"criar nota", pendente::CriarNota{"Lista", "- [ ] pão", {}, {}}, "Criar a nota \"Lista\"?\n- [ ] pão", false, false,
         false, {}},
        {"criar nota com aviso", pendente::CriarNota{"Lista", "pão", "Já existe uma nota assim.", "3"},
         "Criar a nota \"Lista\"?\npão\nJá existe uma nota assim.", false, false, true, {}},
        {"acrescentar", pendente::AcrescentarNota{resumo("Compras"), "leite"}, "Acrescentar na nota \"Compras\":\nleite",
         false, false, false, {}},
        {"editar nota com título", pendente::EditarNota{compras, "a\nB\n", "Mercado", {}},
         "Mudar a nota \"Compras\" (título → \"Mercado\")?\n− b\n+ B", false, false, false, {}},
        {"editar nota sem título", pendente::EditarNota{compras, "a\nb\nc\n", {}, "4"}, "Mudar a nota \"Compras\"?\n+ c",
         false, false, false, {}},
        {"criar pasta de notas", pendente::CriarPastaNota{"Receitas"}, "Criar a pasta de notas \"Receitas\"?", false, false,
         false, {}},
        {"renomear pasta de notas", pendente::RenomearPastaNota{PastaNota{2, "Receitas", 1, 0}, "Cozinha"},
         "Renomear a pasta de notas \"Receitas\" para \"Cozinha\"?", false, false, false, {}},
        {"excluir pasta de notas vazia", pendente::ExcluirPastaNota{PastaNota{2, "R", 0, 0}},
         "Excluir a pasta de notas \"R\"? Ela está vazia.", true, false, false, {}},
        {"excluir pasta de notas com uma nota", pendente::ExcluirPastaNota{PastaNota{2, "R", 1, 0}},
         "Excluir a pasta de notas \"R\" e a nota dentro dela?\nA nota também será apagada. Não dá para desfazer.", true,
         true, false, {}},
        {"excluir pasta de notas com notas", pendente::ExcluirPastaNota{PastaNota{2, "R", 4, 0}},
         "Excluir a pasta de notas \"R\" e as 4 notas dentro dela?\nAs notas também serão apagadas. Não dá para "
         "desfazer.",
         true, true, false, {}},
        {"excluir pasta de notas com nota e arquivo", pendente::ExcluirPastaNota{PastaNota{2, "R", 1, 1}},
         "Excluir a pasta de notas \"R\" com a nota e o arquivo dentro dela?\nTudo isso também será apagado. Não dá "
         "para desfazer.",
         true, true, false, {}},
        {"excluir pasta de notas só com arquivos", pendente::ExcluirPastaNota{PastaNota{2, "R", 0, 2}},
         "Excluir a pasta de notas \"R\" com os 2 arquivos (PDFs e imagens) dentro dela?\nTudo isso também será "
         "apagado. Não dá para desfazer.",
         true, true, false, {}},
        {"excluir pasta de notas com notas e arquivos", pendente::ExcluirPastaNota{PastaNota{2, "R", 3, 1}},
         "Excluir a pasta de notas \"R\" com as 3 notas e o arquivo dentro dela?\nTudo isso também será apagado. Não "
         "dá para desfazer.",
         true, true, false, {}},
        {"nomear sem pasta vazio", pendente::NomearSemPastaNota{"Soltas", 0, 0},
         "Criar a pasta de notas \"Soltas\" com as 0 notas que estão sem pasta?", false, false, false, {}},
        {"nomear sem pasta com um arquivo", pendente::NomearSemPastaNota{"Soltas", 2, 1},
         "Criar a pasta de notas \"Soltas\" com as 2 notas e o arquivo que estão sem pasta?", false, false, false, {}},
        {"nomear sem pasta com arquivos", pendente::NomearSemPastaNota{"Soltas", 2, 5},
         "Criar a pasta de notas \"Soltas\" com as 2 notas e os 5 arquivos que estão sem pasta?", false, false, false,
         {}},
        {"mover nota", pendente::MoverNota{std::nullopt, resumo("Compras"), "Sem pasta"},
         "Mover a nota \"Compras\" para Sem pasta?", false, false, false, {}},
        {"mover arquivo", pendente::MoverArquivoNota{7, arquivo("conta.pdf"), "Casa"}, "Mover \"conta.pdf\" para Casa?",
         false, false, false, {}},
        {"excluir arquivo", pendente::ExcluirArquivoNota{arquivo("conta.pdf")},
         "Excluir \"conta.pdf\"?\nNão dá para desfazer.", true, true, false, {}},
        {"renomear nota", pendente::RenomearNota{resumo("Compras"), "Mercado"},
         "Renomear a nota \"Compras\" para \"Mercado\"?", false, false, false, {}},
        {"excluir nota com trecho", pendente::ExcluirNota{resumo("Compras", "leite, pão")},
         "Excluir a nota \"Compras\"?\n“leite, pão”\nNão dá para desfazer.", true, true, false, {}},
        {"excluir nota sem trecho", pendente::ExcluirNota{resumo("Compras")},
         "Excluir a nota \"Compras\"?\nNão dá para desfazer.", true, true, false, {}},
        {"criar pacote de tudo", pendente::CriarPacote{"ferramentas", "", "ana.ferramentas", {}, 12, 9},
         "Criar o pacote ana.ferramentas com todos os seus 12 links?\nQualquer pessoa que souber \"ana.ferramentas\" "
         "vai ver esses links. Você terá 10 de 10 pacotes.",
         false, false, true, "Criar pacote"},
        {"criar pacote de pasta", pendente::CriarPacote{"dev", "Links", "ana.dev", PastaRef{4, "Dev"}, 3, 0},
         "Criar o pacote ana.dev com os 3 links da pasta \"Dev\"?\nQualquer pessoa que souber \"ana.dev\" vai ver "
         "esses links. Você terá 1 de 10 pacotes.",
         false, false, true, "Criar pacote"},
        {"carregar fora de pasta", pendente::CarregarPacote{"bia.livros", {}, 30},
         "Adicionar os 30 links do pacote bia.livros aos seus favoritos, fora de pasta?\nNada seu é apagado. Links "
         "que você já tem podem ficar repetidos.",
         false, false, true, "Adicionar"},
        {"carregar em pastas", pendente::CarregarPacote{"bia.livros", {"Ficção", "Poesia"}, 30},
         "Adicionar os 30 links do pacote bia.livros aos seus favoritos, nas pastas Ficção, Poesia (criadas se você "
         "não tiver)?\nNada seu é apagado. Links que você já tem podem ficar repetidos.",
         false, false, true, "Adicionar"},
        {"excluir pacote", pendente::ExcluirPacote{"ana.dev", 3},
         "Excluir o pacote ana.dev (3 links)?\nQuem tiver o identificador deixa de ver. Seus favoritos não mudam. Não "
         "dá para desfazer.",
         true, true, false, {}},
        {"excluir pacote só com uma foto", pendente::ExcluirPacote{"ana.fotos", 0, 0, 1},
         "Excluir o pacote ana.fotos (0 links, 1 arquivo)?\nQuem tiver o identificador deixa de ver. Seus favoritos "
         "não mudam. Não dá para desfazer.",
         true, true, false, {}},
        {"excluir pacote com pastas", pendente::ExcluirPacote{"ana.tudo", 2, 1, 3},
         "Excluir o pacote ana.tudo (2 links, 1 nota, 3 arquivos)?\nQuem tiver o identificador deixa de ver. Seus "
         "favoritos não mudam. Não dá para desfazer.",
         true, true, false, {}},
    };
}

// Each case is checked three ways: the question text, the flags, and the Confirmar output, which
// must carry exactly the same question and flags. descrever_acao_pendente, flags_acao_pendente and
// confirmacao_acao_pendente therefore cannot disagree.
TEST(PendentePergunta, CadaTipoComPerguntaEFlags) {
    // One slot per alternative of the variant. QUANTIDADE_TIPOS_PENDENTES has to equal the number
    // of alternatives for the coverage check at the end to hold.
    std::vector<bool> vistos(QUANTIDADE_TIPOS_PENDENTES, false);
    for (const auto& caso : casos()) {
        // Labels any failure below with the case's name, since all cases run inside one test.
        SCOPED_TRACE(caso.nome);
        vistos[caso.acao.index()] = true;
        EXPECT_EQ(descrever_acao_pendente(caso.acao), caso.pergunta);
        const auto flags = flags_acao_pendente(caso.acao);
        EXPECT_EQ(flags.perigo, caso.perigo);
        EXPECT_EQ(flags.forte, caso.forte);
        EXPECT_EQ(flags.aviso, caso.aviso);
        EXPECT_EQ(flags.sim, caso.sim);
        const auto saida = confirmacao_acao_pendente(caso.acao);
        EXPECT_EQ(saida, (saida::Confirmar{caso.pergunta, caso.perigo, caso.forte, caso.aviso, caso.sim}));
    }
    // Any alternative with no case fails here and reports its index, so adding a kind of pending
    // write means adding a case to casos.
    for (std::size_t k = 0; k < vistos.size(); ++k) EXPECT_TRUE(vistos[k]) << "tipo sem caso: " << k;
}

TEST(PendentePergunta, TrechosCortadosPorCaracteres) {
    // 1,000 characters of two bytes each: the question shows exactly the first 400, no ellipsis.
    std::string longo;
    // Built from é, which takes two bytes in UTF-8. The 1,000 characters are 2,000 bytes, and a
    // cut counted in bytes would keep only 200 characters and fail the comparison.
    for (int k = 0; k < 1000; ++k) longo += "é";
    std::string quatrocentos;
    for (int k = 0; k < 400; ++k) quatrocentos += "é";
    EXPECT_EQ(descrever_acao_pendente(pendente::CriarNota{"T", longo, {}, {}}), "Criar a nota \"T\"?\n" + quatrocentos);
    EXPECT_EQ(descrever_acao_pendente(pendente::AcrescentarNota{resumo("T"), longo}),
              "Acrescentar na nota \"T\":\n" + quatrocentos);

    // The quoted excerpt of a note to be deleted has a shorter limit: 120 characters, set between
    // curly quotes, again with no ellipsis.
    std::string cento_e_vinte;
    for (int k = 0; k < 120; ++k) cento_e_vinte += "é";
    EXPECT_EQ(descrever_acao_pendente(pendente::ExcluirNota{resumo("T", longo)}),
              "Excluir a nota \"T\"?\n“" + cento_e_vinte + "”\nNão dá para desfazer.");
}

// The note starts with no content, so all 20 new lines are additions. The question lists the first
// 12 (linha 0 to linha 11) and folds the other 20 − 12 = 8 into a closing count line.
TEST(PendentePergunta, ResumoDaEdicaoPara12Linhas) {
    Nota nota;
    nota.titulo = "N";
    std::string novo;
    for (int k = 0; k < 20; ++k) novo += "linha " + std::to_string(k) + "\n";
    const auto pergunta = descrever_acao_pendente(pendente::EditarNota{nota, novo, {}, {}});
    EXPECT_TRUE(pergunta.starts_with("Mudar a nota \"N\"?\n+ linha 0\n")) << pergunta;
    EXPECT_TRUE(pergunta.ends_with("\n+ linha 11\n… e mais 8 linhas")) << pergunta;
}

// Expected values go by the variant's index, not its name, so reordering the alternatives of
// AcaoPendente changes which cases must ask for a reload.
TEST(PendenteRecarga, SoAsEscritasQueMudamPastasDeFavoritos) {
    for (const auto& caso : casos()) {
        SCOPED_TRACE(caso.nome);
        const auto indice = caso.acao.index();
        // Indices 0 to 5 and 19 expect recarrega_pastas to be true; every other index expects
        // false.
        const bool esperado = indice <= 5 || indice == 19;
        EXPECT_EQ(recarrega_pastas(caso.acao), esperado);
    }
}

}  // namespace
}  // namespace korvane
