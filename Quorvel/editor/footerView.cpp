#include "editor/footerView.h"

#include "kit/Helpers.h"
#include "kit/Palette.h"
#include "editor/EditorControls.h"
#include "editor/EditorModel.h"
#include "editor/EditorRules.h"
#include "editor/SprintSaver.h"
#include "platform/Alerts.h"
#include "platform/Console.h"
#include "platform/Errors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

footerView::footerView(EditorModel &model, std::function<void()> result, std::function<void()> remove,
                       QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_result(std::move(result))
    , m_remove(std::move(remove))
    , m_saver(new SprintSaver(model.client(), model.mode(), this))
{
    auto *row = new QHBoxLayout(this);
    // 20 on the row's sides and 10 around each button; the caption's own 20
    // above and below set the row's height.
    row->setContentsMargins(30, 20, 30, 20);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    m_delete = new QPushButton(QStringLiteral("Supprimer"), this);
    m_delete->setAccessibleName(m_delete->text());
    EditorControls::makeProminent(m_delete, Palette::pink());
    // What deletion means, and its confirmation, belong to the sheet's owner.
    connect(m_delete, &QPushButton::clicked, this, [this] { m_remove(); });
    row->addWidget(m_delete);
    row->addStretch();
    row->addSpacing(20);

    m_lastUpdate = new QLabel(this);
    m_lastUpdate->setTextFormat(Qt::PlainText);
    m_lastUpdate->setFont(EditorControls::font(EditorControls::TextStyle::caption));
    m_lastUpdate->setAccessibleName(QStringLiteral("Dernières modifications"));
    row->addWidget(m_lastUpdate);
    row->addSpacing(20);
    row->addStretch();

    m_save = new QPushButton(this);
    EditorControls::makeProminent(m_save, Palette::purple());
    m_save->setToolTip(QStringLiteral("Ctrl+Fin"));
    connect(m_save, &QPushButton::clicked, this, &footerView::saveSprint);
    row->addWidget(m_save);

    for (auto signal : {&EditorModel::sprintChanged, &EditorModel::selectPeopleChanged,
                        &EditorModel::changeProjectIsValidChanged, &EditorModel::savingChanged})
        connect(&m_model, signal, this, &footerView::showItem);
    showItem();
}

void footerView::showItem()
{
    const Sprint &item = m_model.sprint();
    m_delete->setVisible(EditorRules::isSaved(item));
    m_lastUpdate->setText(QStringLiteral("Dernières modifications : ") + item.last_update);
    m_save->setText(EditorRules::saveLabel(item));
    m_save->setAccessibleName(m_save->text());
    m_save->setEnabled(EditorRules::saveEnabled(item, m_model.selectPeople(), m_model.changeProjectIsValid(),
                                                m_model.isSaving()));
}

void footerView::saveSprint()
{
    if (!m_save->isEnabled())
        return;
    console(EditorRules::describeSprint(m_model.sprintSave()));
    runSave();
}

namespace {

// The red line after a save whose outcome is unknown (its answer lost, or a
// failure on the service's side): what reading the service again found, and
// what the save button will do.
QString uncertainSave(const QString &failure, const CopyCheck &check, const QString &button)
{
    const QString lead =
        QStringLiteral("Enregistrement incertain (") + withoutFinalStop(failure) + QStringLiteral(").");
    const QString again = QStringLiteral(" « ") + button + QStringLiteral(" » ");
    if (check.readFailure) {
        return lead + QStringLiteral(" Relecture impossible (") + withoutFinalStop(*check.readFailure)
            + QStringLiteral(") :") + again + QStringLiteral("vérifiera d'abord, sans rien recréer.");
    }
    if (check.found.isEmpty())
        return lead + QStringLiteral(" Relu : rien n'a été enregistré.") + again + QStringLiteral("réessaie.");
    if (check.missing.isEmpty()) {
        // Everybody has a copy (an update's answer was lost): sending it again creates nothing.
        return lead + again + QStringLiteral("renvoie la modification, sans rien créer en double.");
    }
    return lead + QStringLiteral(" Relu : l'élément est enregistré pour ") + joinedNames(check.found)
        + QStringLiteral(", pas pour ") + joinedNames(check.missing) + u'.' + again
        + QStringLiteral("complète sans doublon.");
}

// The red line after a save refused for some people at least: never "impossible"
// when a copy was changed or created, lest the user think nothing was saved.
QString refusedSave(const QString &failure, const std::optional<CopyOutcomes> &outcomes)
{
    const QString lead = outcomes && outcomes->partly() ? QStringLiteral("Enregistrement en partie fait : ")
                                                        : QStringLiteral("Enregistrement impossible : ");
    return lead + failure;
}

} // namespace

QCoro::Task<> footerView::runSave()
{
    // One save at a time: the button waits for this one to end.
    m_model.setSaving(true);
    m_model.setMessage(std::nullopt);
    const Sprint saved = m_model.sprintSave();
    const Sprint item = m_model.itemToSave();
    const QList<User> people = m_model.selectPeople().values();
    QPointer<footerView> self(this);
    std::optional<QString> failure;
    std::optional<CopyOutcomes> outcomes;
    try {
        co_await m_saver->save(saved, item, people);
    } catch (...) {
        failure = describeException(std::current_exception());
        outcomes = copyOutcomes(std::current_exception());
    }
    if (!self)
        co_return;
    if (!failure) {
        m_result();
        co_return;
    }
    const std::optional<CopyCheck> &check = m_saver->lastCheck();
    if (check && !check->readFailure && check->missing.isEmpty() && m_model.mode() == SprintViewType::creation) {
        // The answer was lost, but every chosen person's copy is on the
        // service: the item is created, and was not sent a second time.
        const QString message = QStringLiteral("Le service n'a pas confirmé la création (")
            + withoutFinalStop(*failure) + QStringLiteral("), mais, relu, il montre l'élément créé pour ")
            + joinedNames(check->found) + QStringLiteral(". Il n'a pas été envoyé une seconde fois.");
        const QStringList ok{QStringLiteral("OK")};
        co_await Alerts::ask(QStringLiteral("Élément créé"), message, ok);
        if (self)
            m_result();
        co_return;
    }
    // The sheet stays open with the user's edits; what the service holds
    // now is known to the saver, so a second press only completes it.
    m_model.setSaving(false);
    m_model.setMessage(check ? uncertainSave(*failure, *check, EditorRules::saveLabel(m_model.sprint()))
                             : refusedSave(*failure, outcomes));
}
