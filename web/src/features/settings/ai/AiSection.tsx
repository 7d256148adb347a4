import { useCallback, useEffect, useRef, useState } from 'react';
import type { AiSettings, Mutable } from '../../../bridge/snapshot';
import {
  agentGroups,
  failedTest,
  readLocalEnv,
  readTestResult,
  selectedAgentId,
  withAgent,
  type AgentRecord,
  type LocalEnv,
  type TestResult,
} from '../../../lib/agent_setup';
import { useAppControls } from '../../../state/appContext';
import { failureText } from '../../../state/toasts';
import { Button, Card, Character, Dialog, SegmentedControl, Toggle } from '../../../ui';
import { AgentTestResult, useAgentInstall } from '../../../ui/agent';
import { NumberInput, type EditProps } from '../controls';
import { errorAt } from '../settings_model';
import { AgentPanel } from './AgentPanel';
import { aiOf, ensureAi, featureOn, featureSwitches, llmPresets, markedPreset, providerChoices, tones } from './ai_model';
import { AiField, SecretInput, TextInput } from './fields';
import { MemoryCard } from './MemoryCard';
import './ai.css';

const privacyChips = ['不开也能完整使用', '不读屏幕与窗口', '不发送精确坐标', '密钥只留在本机'];

function Row({ label, note, control }: { label: string; note: string; control: React.ReactNode }) {
  return (
    <div className="set-row">
      <div className="set-row__text">
        <div className="set-row__label">{label}</div>
        <p className="set-caption">{note}</p>
      </div>
      <div className="set-row__control">{control}</div>
    </div>
  );
}

/** The settings section "ai": the AI part of the working copy plus the actions that work at once. */
export function AiSection({ snap, draft, edit, errors }: EditProps) {
  const { invoke, toast, bridge, openOnboarding } = useAppControls();
  const ai = aiOf(draft);
  const [keyShown, setKeyShown] = useState(false);
  const [tokenShown, setTokenShown] = useState(false);
  const [testing, setTesting] = useState(false);
  const testingRef = useRef(false);
  const [test, setTest] = useState<TestResult | null>(null);
  const [previewOpen, setPreviewOpen] = useState(false);
  const [preview, setPreview] = useState<{ readonly value: unknown } | null>(null);
  const [env, setEnv] = useState<LocalEnv | null>(null);
  const envRef = useRef<LocalEnv | null>(null);
  envRef.current = env;
  const [detecting, setDetecting] = useState(false);
  const detectingRef = useRef(false);
  const addressRef = useRef<HTMLInputElement>(null);

  const editAi = useCallback((change: (a: Mutable<AiSettings>) => void) => edit((d) => change(ensureAi(d))), [edit]);

  const pick = useCallback(
    (agent: AgentRecord) => {
      editAi((a) => Object.assign(a, withAgent(a as AiSettings, agent)));
      setTest(null);
    },
    [editAi],
  );

  const install = useAgentInstall(
    { bridge, invoke, toast, errorText: (e) => failureText(e, '操作失败，请重试') },
    {
      keepLog: true,
      failAnyStage: false,
      successNote: (name) => `${name} 已就绪，已替你选中，可以直接测试连接。`,
      onEnv: setEnv,
      onReady: pick,
    },
  );

  const ollamaUrlRef = useRef(ai.ollamaUrl);
  ollamaUrlRef.current = ai.ollamaUrl;

  /** One scan; `manual` scans speak, automatic ones stay silent. */
  const detect = useCallback(
    async (manual: boolean) => {
      if (detectingRef.current) return;
      detectingRef.current = true;
      setDetecting(true);
      try {
        const found = readLocalEnv(await invoke('ai_detect_local_env', { ollamaUrl: ollamaUrlRef.current }));
        if (found) setEnv(found);
        if (manual && found) {
          const ready = found.agents.filter((a) => a.available).length;
          toast(`找到 ${found.models.length} 个本机模型与 ${ready} 个可用 Agent`, 'success');
        }
      } catch (error) {
        if (manual) toast(failureText(error, '操作失败，请重试'), 'error');
      } finally {
        detectingRef.current = false;
        setDetecting(false);
      }
    },
    [invoke, toast],
  );

  // Scans once by itself when a local provider is switched on and nothing is known yet.
  const localProvider = ai.enabled && (ai.provider === 'localAgent' || ai.provider === 'ollama');
  useEffect(() => {
    if (localProvider && !envRef.current) void detect(false);
  }, [localProvider, ai.enabled, ai.provider, detect]);

  const runTest = async () => {
    if (testingRef.current) return;
    testingRef.current = true;
    setTesting(true);
    setTest(null);
    try {
      // An unsaved, switched-off set-up can be tried too.
      setTest(readTestResult(await invoke('ai_test_connection', { settings: { ...ai, enabled: true } }), ai.provider));
    } catch (error) {
      setTest(failedTest(ai.provider, failureText(error, '操作失败，请重试')));
    } finally {
      testingRef.current = false;
      setTesting(false);
    }
  };

  const openLogin = async () => {
    try {
      const opened = await invoke('ai_open_agent_login', { agentId: ai.agentPreset });
      toast(`已在终端打开 ${typeof opened === 'string' ? opened : ''}，完成登录后回来点「测试连接」即可`, 'success');
    } catch (error) {
      toast(failureText(error, '操作失败，请重试'), 'error');
    }
  };

  const openPreview = async () => {
    try {
      const value = await invoke('ai_preview_context');
      setPreview({ value });
      setPreviewOpen(true);
    } catch (error) {
      toast(failureText(error, '操作失败，请重试'), 'error');
    }
  };

  const setEnabled = (on: boolean) =>
    editAi((a) => {
      a.enabled = on;
      if (on && (!a.provider || a.provider === 'disabled')) a.provider = 'localAgent';
    });

  const selected = selectedAgentId(ai, agentGroups(env?.agents ?? []).ready);
  const marked = markedPreset(ai);
  const tone = tones.find((t) => t.value === ai.tone);
  const timeout = typeof ai.timeoutSec === 'number' ? ai.timeoutSec : 20;
  const loginOffered = ai.provider === 'localAgent' && !!ai.agentPreset && !!test && !test.ok && test.error.includes('登录');

  return (
    <>
      <Card title="智能陪伴" className="ai-intro">
        <div className="ai-intro__body">
          <Character pose="read" size={88} className="ai-intro__otter" />
          <div>
            <p className="set-text">
              小水獭本来就会按本地规则照顾你：喝水、远眺、活动、暖屋与小票都不依赖网络。打开这里，只是让它多懂一点你的节奏与语气。
            </p>
            <div className="set-chips" role="group" aria-label="隐私边界">
              {privacyChips.map((c) => (
                <span key={c} className="set-chip">
                  {c}
                </span>
              ))}
            </div>
            <p className="set-caption">导出的备份会自动移除 API Key 与 Agent Token；任何时候关掉，所有功能都会安静地回到本地规则。</p>
          </div>
        </div>
      </Card>

      <Card title="开启与接入">
        <Row
          label="开启智能陪伴"
          note={ai.enabled ? '已开启；参数完整时才会真正把脱敏内容发给所选通道' : '关闭时全部功能仍按本地规则运行，AI 不会接收任何内容'}
          control={<Toggle checked={ai.enabled} label="开启智能陪伴" onChange={setEnabled} />}
        />
        {!ai.enabled ? (
          <section className="ai-recommend" aria-label="推荐通过本地 AI Agent 开启">
            <strong>推荐方式：用本地 AI Agent 零配置直连</strong>
            <p className="set-caption">自动识别本机已登录的 Claude Code、Qoder CLI、DeepSeek Harness、Kimi Code、WorkBuddy 等，免填 API Key。</p>
            <div className="set-actions">
              <Button
                kind="primary"
                onClick={() =>
                  editAi((a) => {
                    a.enabled = true;
                    a.provider = 'localAgent';
                    a.agentTransport = 'auto';
                  })
                }
              >
                用本地 AI Agent 开启
              </Button>
              <Button kind="ghost" onClick={() => openOnboarding(2)}>
                在引导页一步步配置
              </Button>
            </div>
          </section>
        ) : (
          <div className="ai-connect">
            <AiField title="接入方式" note="推荐优先使用本地 AI Agent，直接复用本机已登录的 AI 助手，免填 API Key；本地规则始终是兜底。">
              <SegmentedControl label="接入方式" options={providerChoices} value={ai.provider} onChange={(p) => editAi((a) => void (a.provider = p))} />
            </AiField>

            {ai.provider === 'openaiCompatible' ? (
              <div className="ai-provider">
                <div className="set-pills" role="group" aria-label="常用大模型预设">
                  {llmPresets.map((p) => (
                    <button
                      key={p.id}
                      type="button"
                      className={marked === p.id ? 'set-pill set-pill--on' : 'set-pill'}
                      aria-pressed={marked === p.id}
                      onClick={() =>
                        editAi((a) => {
                          a.baseUrl = p.baseUrl;
                          a.model = p.model;
                        })
                      }
                    >
                      {p.label}
                    </button>
                  ))}
                  <button
                    type="button"
                    className={marked === 'custom' ? 'set-pill set-pill--on' : 'set-pill'}
                    aria-pressed={marked === 'custom'}
                    onClick={() => {
                      addressRef.current?.focus();
                      addressRef.current?.select();
                    }}
                  >
                    自定义
                  </button>
                </div>
                <p className="set-caption">点一下填入常用地址与模型，再补上自己的密钥即可。</p>
                <AiField title="接口地址" note="兼容 OpenAI 协议的 /v1 地址，请求只带脱敏上下文。">
                  <TextInput
                    inputRef={addressRef}
                    label="API 接口地址"
                    placeholder={llmPresets[0].baseUrl}
                    value={ai.baseUrl}
                    onChange={(v) => editAi((a) => void (a.baseUrl = v))}
                  />
                </AiField>
                <AiField title="API Key" note="密钥只写入本机数据文件；导出备份时会自动清空。">
                  <SecretInput
                    label="API Key"
                    placeholder="sk-…"
                    value={ai.apiKey}
                    shown={keyShown}
                    onShown={setKeyShown}
                    onChange={(v) => editAi((a) => void (a.apiKey = v))}
                  />
                </AiField>
                <AiField title="模型名称">
                  <TextInput label="模型名称" placeholder="deepseek-chat" value={ai.model} onChange={(v) => editAi((a) => void (a.model = v))} />
                </AiField>
              </div>
            ) : null}

            {ai.provider === 'ollama' ? (
              <div className="ai-provider">
                <AiField title="Ollama 地址" note="默认监听本机的 11434 端口，不经过公网。">
                  <TextInput
                    label="Ollama 地址"
                    placeholder="http://127.0.0.1:11434"
                    value={ai.ollamaUrl}
                    onChange={(v) => editAi((a) => void (a.ollamaUrl = v))}
                  />
                </AiField>
                <div className="set-actions">
                  <Button kind="ghost" small disabled={detecting} onClick={() => void detect(true)}>
                    {detecting ? '正在扫描…' : '扫描本机模型'}
                  </Button>
                  <span className="set-caption">扫描只读取本机 Ollama 的模型列表。</span>
                </div>
                {env && env.models.length > 0 ? (
                  <div className="set-pills" role="group" aria-label="本机模型">
                    {env.models.map((m) => (
                      <button
                        key={m}
                        type="button"
                        className={m === ai.ollamaModel ? 'set-pill set-pill--on' : 'set-pill'}
                        aria-pressed={m === ai.ollamaModel}
                        onClick={() => editAi((a) => void (a.ollamaModel = m))}
                      >
                        {m}
                      </button>
                    ))}
                  </div>
                ) : null}
                <AiField title="Ollama 模型名称" note="也可以手动填写本机已拉取的模型名。">
                  <TextInput
                    label="Ollama 模型名称"
                    placeholder="qwen2.5:7b"
                    value={ai.ollamaModel}
                    onChange={(v) => editAi((a) => void (a.ollamaModel = v))}
                  />
                </AiField>
              </div>
            ) : null}

            {ai.provider === 'localAgent' ? (
              <AgentPanel
                ai={ai}
                env={env}
                detecting={detecting}
                selectedId={selected}
                install={install}
                tokenShown={tokenShown}
                onTokenShown={setTokenShown}
                onRescan={() => void detect(true)}
                onPick={pick}
                editAi={editAi}
              />
            ) : null}

            <AiField title="说话语气" note={tone?.hint}>
              <SegmentedControl label="说话语气" options={tones} value={ai.tone} onChange={(t) => editAi((a) => void (a.tone = t))} />
            </AiField>
            <AiField title="请求超时" note="超过这个时间就安静回退到本地文案。" error={errorAt(errors, 'ai.timeoutSec')}>
              <span className="set-inline">
                <NumberInput
                  value={timeout}
                  min={5}
                  max={60}
                  step={1}
                  label="请求超时（秒）"
                  invalid={!!errorAt(errors, 'ai.timeoutSec')}
                  onChange={(v) => editAi((a) => void (a.timeoutSec = v))}
                />
                秒（5—60）
              </span>
            </AiField>
            <div className="set-actions">
              <Button kind="primary" disabled={testing} onClick={() => void runTest()}>
                {testing ? '正在连接…' : '测试连接'}
              </Button>
              <Button kind="ghost" onClick={() => void openPreview()}>
                查看发给 AI 的脱敏内容
              </Button>
            </div>
            {test ? (
              <AgentTestResult
                result={test}
                fallback="检查一下参数，或先继续用本地文案。"
                showModels
                loginLabel={loginOffered ? '打开终端去登录' : null}
                onLogin={() => void openLogin()}
              />
            ) : null}
          </div>
        )}
      </Card>

      <Card title="让它参与哪些时刻">
        <p className="set-caption">每一项都可以单独关掉；关掉后对应场景会完整回退到本地规则，不会出现空白或报错。</p>
        {featureSwitches.map((f) => (
          <Row
            key={f.key}
            label={f.label}
            note={f.note}
            control={
              <Toggle checked={featureOn(ai.features, f.key)} label={f.label} onChange={(on) => editAi((a) => void (a.features[f.key] = on))} />
            }
          />
        ))}
      </Card>

      <MemoryCard snap={snap} />

      {previewOpen ? (
        <Dialog title="发给 AI 的脱敏内容" onClose={() => setPreviewOpen(false)} primary={{ label: '知道了', onClick: () => setPreviewOpen(false) }}>
          <p className="set-caption">只有下面这些内容会随请求发送。不含 API Key、Agent Token、精确经纬度、窗口画面或文件路径。</p>
          <pre className="ai-preview">{preview ? JSON.stringify(preview.value, null, 2) ?? 'null' : '正在整理…'}</pre>
        </Dialog>
      ) : null}
    </>
  );
}
