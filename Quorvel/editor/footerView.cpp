#include "editor/footerView.h"

#include "kit/Palette.h"
#include "editor/EditorControls.h"
#include "editor/EditorModel.h"
#include "editor/EditorRules.h"
#include "editor/SprintSaver.h"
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

QCoro::Task<> footerView::runSave()
{
    // One save at a time: the button waits for this one to end.
    m_model.setSaving(true);
    m_model.setMessage(std::nullopt);
    const Sprint saved = m_model.sprintSave();
    const Sprint item = m_model.sprint();
    const QList<User> people = m_model.selectPeople().values();
    QPointer<footerView> self(this);
    std::optional<QString> failure;
    try {
        co_await m_saver->save(saved, item, people);
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure) {
        // The sheet stays open with the user's edits; what the service holds
        // now is known to the saver, so a second press only completes it.
        m_model.setSaving(false);
        m_model.setMessage(QStringLiteral("Enregistrement impossible : ") + *failure);
        co_return;
    }
    m_result();
}
