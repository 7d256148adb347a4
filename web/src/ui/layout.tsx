import type { ReactNode } from 'react';

export interface PageHeaderProps {
  readonly date?: ReactNode;
  readonly title: ReactNode;
  readonly desc?: ReactNode;
  readonly action?: ReactNode;
}

export function PageHeader({ date, title, desc, action }: PageHeaderProps) {
  return (
    <header className="page-header">
      <div className="page-header__text">
        {date ? <p className="page-header__date">{date}</p> : null}
        <h1 className="page-header__title">{title}</h1>
        {desc ? <p className="page-header__desc">{desc}</p> : null}
      </div>
      {action ? <div className="page-header__action">{action}</div> : null}
    </header>
  );
}

export interface CardProps {
  readonly title?: ReactNode;
  readonly action?: ReactNode;
  readonly className?: string;
  readonly children?: ReactNode;
}

/** A section; the title row, when there is one, sits 16 px above the content. */
export function Card({ title, action, className, children }: CardProps) {
  return (
    <section className={className ? `card ${className}` : 'card'}>
      {title || action ? (
        <div className="card__head" style={{ marginBottom: 16 }}>
          {title ? <h2 className="card__title">{title}</h2> : <span />}
          {action ? <div className="card__action">{action}</div> : null}
        </div>
      ) : null}
      {children}
    </section>
  );
}
