// A small code editor for request and response bodies: text only, the language loaded on demand.
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { syntaxHighlighting } from '@codemirror/language';
import { Compartment, EditorState } from '@codemirror/state';
import { EditorView, keymap, lineNumbers } from '@codemirror/view';
import { useEffect, useRef } from 'react';
import type { App } from '../../../services/app';
import { editorHighlightStyle, editorTheme } from '../../../services/editor/theme';

export interface CodeEditorProps {
  app: App;
  text: string;
  language: string;
  readOnly?: boolean;
  wrap?: boolean;
  onChange?(text: string): void;
  className?: string;
}

export function CodeEditor({
  app,
  text,
  language,
  readOnly = false,
  wrap = false,
  onChange,
  className,
}: CodeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const parts = useRef({ language: new Compartment(), wrap: new Compartment(), readOnly: new Compartment() });
  const changed = useRef(onChange);
  changed.current = onChange;

  useEffect(() => {
    const { language: lang, wrap: wrapping, readOnly: ro } = parts.current;
    const editor = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: text,
        extensions: [
          editorTheme,
          syntaxHighlighting(editorHighlightStyle, { fallback: true }),
          lineNumbers(),
          history(),
          keymap.of([...defaultKeymap, ...historyKeymap]),
          lang.of([]),
          wrapping.of(wrap ? EditorView.lineWrapping : []),
          ro.of([EditorState.readOnly.of(readOnly), EditorView.editable.of(!readOnly)]),
          EditorView.updateListener.of((update) => {
            if (
              update.docChanged &&
              update.transactions.some(
                (tr) =>
                  tr.isUserEvent('input') ||
                  tr.isUserEvent('delete') ||
                  tr.isUserEvent('undo') ||
                  tr.isUserEvent('redo') ||
                  tr.isUserEvent('move'),
              )
            ) {
              changed.current?.(update.state.doc.toString());
            }
          }),
        ],
      }),
    });
    view.current = editor;
    return () => {
      editor.destroy();
      view.current = null;
    };
  }, []);

  useEffect(() => {
    const editor = view.current;
    if (editor && editor.state.doc.toString() !== text) {
      editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: text } });
    }
  }, [text]);

  useEffect(() => {
    let live = true;
    void app.languages.load(language).then((support) => {
      if (live && view.current) view.current.dispatch({ effects: parts.current.language.reconfigure(support ?? []) });
    });
    return () => {
      live = false;
    };
  }, [app, language]);

  useEffect(() => {
    view.current?.dispatch({ effects: parts.current.wrap.reconfigure(wrap ? EditorView.lineWrapping : []) });
  }, [wrap]);

  useEffect(() => {
    view.current?.dispatch({
      effects: parts.current.readOnly.reconfigure([
        EditorState.readOnly.of(readOnly),
        EditorView.editable.of(!readOnly),
      ]),
    });
  }, [readOnly]);

  return <div ref={host} className={`vl-http-code${className ? ` ${className}` : ''}`} />;
}
