# Qt's own translations cut down to the texts this program's widgets can show, for builds
# that carry them inside the program (a static Qt has no translations folder).
#
#   tikmara_qt_text_subset(IN_QM OUT_QM)    a build rule making OUT_QM from IN_QM

# The contexts kept: key names (menu shortcuts), the layout direction, the standard
# buttons, the message box, the line edit's context menu and its Unicode control
# characters, scroll bar and spin box menus, and the accessible actions' names that screen
# readers speak. The rest (network, SQL, printing, file and colour dialogs, XML, ...)
# belongs to parts of Qt the program does not have.
set(TIKMARA_QT_TEXT_CONTEXTS
    QGuiApplication QCoreApplication QApplication QWidget QDialog QShortcut
    QPlatformTheme QDialogButtonBox QMessageBox QInputDialog
    QLineEdit QWidgetTextControl QUnicodeControlCharacterMenu
    QScrollBar QAbstractSpinBox QComboBox QTabBar CloseButton
    QAccessibleActionInterface)

set(TIKMARA_QM_SUBSET ${CMAKE_CURRENT_LIST_DIR}/qm-subset.py)

function(tikmara_qt_text_subset in out)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    get_filename_component(out_dir ${out} DIRECTORY)
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
        COMMAND Python3::Interpreter ${TIKMARA_QM_SUBSET} ${in} ${out} ${TIKMARA_QT_TEXT_CONTEXTS}
        DEPENDS ${in} ${TIKMARA_QM_SUBSET} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
        COMMENT "Qt's texts for the program: ${out}"
        VERBATIM)
endfunction()
